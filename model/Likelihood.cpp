#include "model/CCRICsolver.h"

#include <cmath>

namespace tilmar::icm {

double CCRICsolver::Total(ConstDist dist) const
{
    if (!fNeedLagrangian)
        return 1.0;
    double total = 0.0;
    for (int k = 0; k < fDistCount; ++k) {
        if (fDistSize[k] > 0)
            total += dist[k][fDistSize[k] - 1];
    }
    return total;
}

// The negative log-likelihood: events by a time, events between two times,
// and event-free observations, plus the Lagrange term of a free total.
double CCRICsolver::Phi(ConstDist dist) const
{
    double sum = 0.0;
    for (int k = 0; k < fDistCount; ++k) {
        const double* x = dist[k];
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const PointTerm& entry = fNkiTerm[k][e];
            sum -= entry.count * std::log(x[entry.position]);
        }
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const IntervalTerm& entry = fNkijTerm[k][e];
            sum -= entry.count * std::log(x[entry.right] - x[entry.left]);
        }
    }
    const double total = Total(dist);
    const int* term = fNiTerm.get();
    for (int e = 0; e < fNiSize; ++e, term += fDistCount + 1)
        sum -= term[0] * std::log(Remainder(dist, total, term + 1, fDistCount));
    if (fNeedLagrangian)
        return sum + total * fSampleSize;
    return sum;
}

// Every cause starts on the same ramp 1/N, 2/N, ... with N the number of
// causes plus all support points, so the last values sum to less than 1.
void CCRICsolver::StartDistribution(Dist dist) const
{
    int points = fDistCount;
    for (int k = 0; k < fDistCount; ++k)
        points += fDistSize[k];
    for (int k = 0; k < fDistCount; ++k) {
        for (int j = 0; j < fDistSize[k]; ++j)
            dist[k][j] = static_cast<double>(j + 1) / static_cast<double>(points);
    }
}

} // namespace tilmar::icm
