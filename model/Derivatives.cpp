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
        const double* x = dist[k];
        double* out = grad[k];
        const PointCount* point = fNki[k].get();
        const int* position = fNkiPosition[k].get();
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const int p = position[e];
            out[p] = out[p] - point[e].count / x[p];
        }
        const IntervalCount* interval = fNkij[k].get();
        const int* pair = fNkijPosition[k].get();
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const int l = pair[2 * e];
            const int r = pair[2 * e + 1];
            const double q = interval[e].count / (x[r] - x[l]);
            out[l] = out[l] + q;
            out[r] = out[r] - q;
        }
    }
    // A left-only class weighs against every cause's value at its time; under
    // a free total it also weighs for the total, which is the sum of the last
    // values, and lambda gathers that together with the Lagrange term.
    const double total = Total(dist);
    double lambda = fSampleSize;
    const int* position = fNiPosition.get();
    for (int e = 0; e < fNiSize; ++e, position += fDistCount) {
        const double g = fNi[e].count / Remainder(dist, total, position);
        if (fNeedLagrangian)
            lambda = lambda - g;
        for (int k = 0; k < fDistCount; ++k)
            grad[k][position[k]] += g;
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
        const double* x = dist[k];
        double* out = hdiag[k];
        const PointCount* point = fNki[k].get();
        const int* position = fNkiPosition[k].get();
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const int p = position[e];
            const double f = x[p];
            out[p] += point[e].count / (f * f);
        }
        const IntervalCount* interval = fNkij[k].get();
        const int* pair = fNkijPosition[k].get();
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const int l = pair[2 * e];
            const int r = pair[2 * e + 1];
            const double d = x[r] - x[l];
            const double h = interval[e].count / (d * d);
            out[l] += h;
            out[r] += h;
        }
    }
    const double total = Total(dist);
    double acc = 0.0;
    const int* position = fNiPosition.get();
    for (int e = 0; e < fNiSize; ++e, position += fDistCount) {
        const double remainder = Remainder(dist, total, position);
        const double h = fNi[e].count / (remainder * remainder);
        if (fNeedLagrangian)
            acc = acc + h;
        for (int k = 0; k < fDistCount; ++k)
            hdiag[k][position[k]] += h;
    }
    if (fNeedLagrangian)
        AddToLastValues(hdiag, fDistCount, fDistSize.get(), acc);
}
