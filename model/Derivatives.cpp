#include "model/CCRICsolver.h"

#include <algorithm>

namespace {

void Clear(Dist out, int K, const int* sizes)
{
    for (int k = 0; k < K; ++k)
        std::fill_n(out[k], sizes[k], 0.0);
}

// Under a free total the last value of every cause carries the Lagrange term.
void AddToLastValues(Dist out, int K, const int* sizes, double value)
{
    for (int k = 0; k < K; ++k) {
        if (sizes[k] > 0)
            out[k][sizes[k] - 1] += value;
    }
}

} // namespace

void CCRICsolver::Gradient(ConstDist dist, Dist grad) const
{
    Clear(grad, fDistCount, fDistSize.get());
    for (int k = 0; k < fDistCount; ++k) {
        const int* index = fDistIndex[k].get();
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const int p = index[fNki[k][e].timeIndex];
            grad[k][p] = grad[k][p] - fNki[k][e].count / dist[k][p];
        }
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const int l = index[fNkij[k][e].leftIndex];
            const int r = index[fNkij[k][e].rightIndex];
            const double q = fNkij[k][e].count / (dist[k][r] - dist[k][l]);
            grad[k][l] = grad[k][l] + q;
            grad[k][r] = grad[k][r] - q;
        }
    }
    // A left-only class weighs against every cause's value at its time; under
    // a free total it also weighs for the total, which is the sum of the last
    // values, and lambda gathers that together with the Lagrange term.
    const double total = Total(dist);
    double lambda = fSampleSize;
    for (int e = 0; e < fNiSize; ++e) {
        const double g = fNi[e].count / Remainder(dist, total, fNi[e]);
        if (fNeedLagrangian)
            lambda = lambda - g;
        for (int k = 0; k < fDistCount; ++k)
            grad[k][fDistIndex[k][fNi[e].timeIndex]] += g;
    }
    if (fNeedLagrangian)
        AddToLastValues(grad, fDistCount, fDistSize.get(), lambda);
}

// The diagonal second derivatives, except that under a free total a
// left-only class at a cause's last position counts there twice; the values
// are the weights of the convex-minorant step.
void CCRICsolver::HessianDiagonal(ConstDist dist, Dist hdiag) const
{
    Clear(hdiag, fDistCount, fDistSize.get());
    for (int k = 0; k < fDistCount; ++k) {
        const int* index = fDistIndex[k].get();
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const int p = index[fNki[k][e].timeIndex];
            const double f = dist[k][p];
            hdiag[k][p] += fNki[k][e].count / (f * f);
        }
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const int l = index[fNkij[k][e].leftIndex];
            const int r = index[fNkij[k][e].rightIndex];
            const double d = dist[k][r] - dist[k][l];
            const double h = fNkij[k][e].count / (d * d);
            hdiag[k][l] += h;
            hdiag[k][r] += h;
        }
    }
    const double total = Total(dist);
    double acc = 0.0;
    for (int e = 0; e < fNiSize; ++e) {
        const double remainder = Remainder(dist, total, fNi[e]);
        const double h = fNi[e].count / (remainder * remainder);
        if (fNeedLagrangian)
            acc = acc + h;
        for (int k = 0; k < fDistCount; ++k)
            hdiag[k][fDistIndex[k][fNi[e].timeIndex]] += h;
    }
    if (fNeedLagrangian)
        AddToLastValues(hdiag, fDistCount, fDistSize.get(), acc);
}
