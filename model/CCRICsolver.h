#pragma once
// The competing-risks model: the sample reduced to a time grid, counted
// observation classes and per-cause index maps, and the negative
// log-likelihood with its gradient and Hessian diagonal.

#include "engine/CICMSolver.h"
#include "sample/SampleRecord.h"

#include <memory>

namespace tilmar::icm {

struct PointCount {
    int timeIndex;
    int count;
};

struct IntervalCount {
    int leftIndex;
    int rightIndex;
    int count;
};

class CCRICsolver : public CICMSolver {
public:
    CCRICsolver();
    ~CCRICsolver() override;

    double Phi(ConstDist dist) const override;
    void Gradient(ConstDist dist, Dist grad) const override;
    void HessianDiagonal(ConstDist dist, Dist hdiag) const override;
    void StartDistribution(Dist dist) const override;

    // Builds the model tables from N records of K causes, fills the engine's
    // shape fields and writes the model tables report to fOutput. Called once.
    void SetSample(const SampleRecord* sample, int N, int K);
    // The model tables report on fOutput; SetSample writes it once.
    void WriteTables() const;

    int fTimeSize;
    std::unique_ptr<double[]> fTime;
    int fNiSize;
    std::unique_ptr<PointCount[]> fNi;
    std::unique_ptr<int[]> fNkiSize;
    std::unique_ptr<std::unique_ptr<PointCount[]>[]> fNki;
    std::unique_ptr<int[]> fNkijSize;
    std::unique_ptr<std::unique_ptr<IntervalCount[]>[]> fNkij;
    std::unique_ptr<std::unique_ptr<int[]>[]> fDistIndex;

private:
    // A class with its times replaced by their positions in the cause's Dist
    // array, found once through fDistIndex, so that the objective and its
    // derivatives read one list in order instead of looking every time up.
    struct PointTerm {
        int position;
        int count;
    };
    struct IntervalTerm {
        int left;
        int right;
        int count;
    };
    void FindPositions();

    // The total S of the sub-distribution functions: 1 when it is bounded by
    // 1, otherwise the sum of every cause's last value.
    double Total(ConstDist dist) const;
    // S minus every cause's value at the time of a left-only class, given
    // the positions of that time in the arrays of the `causes` causes.
    template <typename Causes>
    static double Remainder(ConstDist dist, double total, const int* position, Causes causes)
    {
        double remainder = total;
        for (int k = 0; k < causes; ++k)
            remainder -= dist[k][position[k]];
        return remainder;
    }

    // fNki and fNkij with positions, per cause, entry by entry.
    std::unique_ptr<std::unique_ptr<PointTerm[]>[]> fNkiTerm;
    std::unique_ptr<std::unique_ptr<IntervalTerm[]>[]> fNkijTerm;
    // fNi with positions: per entry K + 1 ints, its count and then the
    // position of its time in every cause's array.
    std::unique_ptr<int[]> fNiTerm;
};

} // namespace tilmar::icm
