#pragma once
// The competing-risks model: the sample reduced to a time grid, counted
// observation classes and per-cause index maps, and the negative
// log-likelihood with its gradient and Hessian diagonal.

#include "engine/CICMSolver.h"
#include "frontend/SampleRecord.h"

#include <memory>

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
    // Finds once, through fDistIndex, the position in the Dist arrays of every
    // class, so that the objective and its derivatives read positions in list
    // order instead of looking each one up in the index maps.
    void FindPositions();

    // The total S of the sub-distribution functions: 1 when it is bounded by
    // 1, otherwise the sum of every cause's last value.
    double Total(ConstDist dist) const;
    // S minus every cause's value at the time of a left-only class, given
    // the class's fNiPosition entries.
    double Remainder(ConstDist dist, double total, const int* position) const
    {
        double remainder = total;
        for (int k = 0; k < fDistCount; ++k)
            remainder -= dist[k][position[k]];
        return remainder;
    }

    // Per cause, the position of each fNki entry's time.
    std::unique_ptr<std::unique_ptr<int[]>[]> fNkiPosition;
    // Per cause, the positions of each fNkij entry's left and right time, in
    // pairs.
    std::unique_ptr<std::unique_ptr<int[]>[]> fNkijPosition;
    // For each fNi entry, the position of its time in every cause's array:
    // K ints per entry, cause by cause.
    std::unique_ptr<int[]> fNiPosition;
};
