#pragma once
// The iterative convex minorant engine. It works on K non-decreasing arrays of
// values (a Dist) and knows the model it solves only through four virtual
// operations and the shape fields that the model fills.

#include <iosfwd>
#include <memory>

namespace tilmar::icm {

// K = fDistCount arrays; array k holds fDistSize[k] doubles.
using Dist = double**;
using ConstDist = const double* const*;

class CICMSolver {
public:
    CICMSolver();
    virtual ~CICMSolver();
    CICMSolver(const CICMSolver&) = delete;
    CICMSolver& operator=(const CICMSolver&) = delete;

    // The model, in slot order after the destructor.
    virtual double Phi(ConstDist dist) const = 0;
    virtual void Gradient(ConstDist dist, Dist grad) const = 0;
    virtual void HessianDiagonal(ConstDist dist, Dist hdiag) const = 0;
    virtual void StartDistribution(Dist dist) const = 0;

    // Storage shaped by fDistCount and fDistSize; values not initialised.
    // A Dist from AllocateDist is returned with FreeDist (nullptr is allowed).
    Dist AllocateDist() const;
    void FreeDist(Dist dist) const;

    // Fills `dist` with the start point, iterates, leaves the estimate in
    // `dist` and writes the solution listing to fOutput.
    void Solve(Dist dist);

    // Slopes of the greatest convex minorant of the points (G[j], V[j]),
    // j = 0..n; hullList receives the vertices, 0 first and -1 last.
    static void GreatestConvexMinorant(const double* G, const double* V, int n, int* hullList,
                                       double* slopes);

    // Step from `current` towards `target`; writes the new iterate to `next`
    // and returns the step length.
    double LineSearch(ConstDist current, ConstDist target, Dist direction, Dist trialGradient,
                      Dist next) const;
    // result = alpha * direction + base, position by position.
    void StepDist(ConstDist base, ConstDist direction, double alpha, Dist result) const;

    bool FenchelOptimality(ConstDist dist, ConstDist grad) const;

    // Full-output report blocks on fOutput.
    void ReportGCM(int iteration, int cause, const double* G, const double* V, int n,
                   const int* hullList) const;
    void ReportDists(int iteration, int cause, int n, const double* dist, const double* target,
                     const double* next, const double* grad, const double* hdiag) const;
    void ReportConvergence(int rows, const double* phiHistory, const double* alphaHistory,
                           const double* stepSizeHistory) const;

    // Settings, given by the run sequence.
    double fAccuracy;
    int fMaxIterations;
    bool fFullOutput;
    std::ostream* fOutput; // borrowed, never closed here

    // Filled by the model when it is given its sample.
    bool fNeedLagrangian;
    double fSampleSize;
    double fTolerance;
    int fDistCount;
    std::unique_ptr<int[]> fDistSize;
};

// Owns one Dist of a solver and returns it with FreeDist on every path.
class DistHolder {
public:
    explicit DistHolder(const CICMSolver& solver) : fSolver(solver), fDist(solver.AllocateDist()) {}
    ~DistHolder() { fSolver.FreeDist(fDist); }
    DistHolder(const DistHolder&) = delete;
    DistHolder& operator=(const DistHolder&) = delete;
    Dist Get() const { return fDist; }

private:
    const CICMSolver& fSolver;
    Dist fDist;
};

} // namespace tilmar::icm
