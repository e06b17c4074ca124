/*
 * Sets the solver's defaults and manages its jagged arrays; AllocateDist and FreeDist both read
 * fDistCount, so it must not change while a Dist is alive.
 */
#include "engine/CICMSolver.h"

#include <iostream>

namespace tilmar::icm {

CICMSolver::CICMSolver()
    : fAccuracy(0.001),
      fMaxIterations(100),
      fFullOutput(false),
      fOutput(&std::cout),
      fNeedLagrangian(false),
      fSampleSize(0),
      fTolerance(0.001),
      fDistCount(0)
{
}

CICMSolver::~CICMSolver() = default;

Dist CICMSolver::AllocateDist() const
{
    // The row pointers start as null, so FreeDist can release a partly filled Dist when a row
    // allocation throws.
    Dist dist = new double*[fDistCount > 0 ? fDistCount : 0]();
    try {
        for (int k = 0; k < fDistCount; ++k)
            dist[k] = new double[fDistSize[k] > 0 ? fDistSize[k] : 0];
    } catch (...) {
        FreeDist(dist);
        throw;
    }
    return dist;
}

void CICMSolver::FreeDist(Dist dist) const
{
    if (dist == nullptr)
        return;
    for (int k = 0; k < fDistCount; ++k)
        delete[] dist[k];
    delete[] dist;
}

} // namespace tilmar::icm
