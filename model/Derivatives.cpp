#include "model/CCRICsolver.h"

#include <algorithm>
#include <type_traits>

namespace tilmar::icm {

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

// Calls `body` with the number of causes, as a constant for the common
// counts so that the loops over the causes of a left-only class unroll.
template <typename Body>
void WithCauseCount(int K, Body body)
{
    switch (K) {
    case 1:
        body(std::integral_constant<int, 1>());
        break;
    case 2:
        body(std::integral_constant<int, 2>());
        break;
    case 3:
        body(std::integral_constant<int, 3>());
        break;
    default:
        body(K);
        break;
    }
}

} // namespace

void CCRICsolver::Gradient(ConstDist dist, Dist grad) const
{
    Clear(grad, fDistCount, fDistSize.get());
    for (int k = 0; k < fDistCount; ++k) {
        const double* x = dist[k];
        double* out = grad[k];
        const PointTerm* point = fNkiTerm[k].get();
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const int p = point[e].position;
            out[p] = out[p] - point[e].count / x[p];
        }
        const IntervalTerm* interval = fNkijTerm[k].get();
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const int l = interval[e].left;
            const int r = interval[e].right;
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
    WithCauseCount(fDistCount, [&](auto causes) {
        const int* term = fNiTerm.get();
        for (int e = 0; e < fNiSize; ++e, term += causes + 1) {
            const int* position = term + 1;
            const double g = term[0] / Remainder(dist, total, position, causes);
            if (fNeedLagrangian)
                lambda = lambda - g;
            for (int k = 0; k < causes; ++k)
                grad[k][position[k]] += g;
        }
    });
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
        const PointTerm* point = fNkiTerm[k].get();
        for (int e = 0; e < fNkiSize[k]; ++e) {
            const int p = point[e].position;
            const double f = x[p];
            out[p] += point[e].count / (f * f);
        }
        const IntervalTerm* interval = fNkijTerm[k].get();
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const int l = interval[e].left;
            const int r = interval[e].right;
            const double d = x[r] - x[l];
            const double h = interval[e].count / (d * d);
            out[l] += h;
            out[r] += h;
        }
    }
    const double total = Total(dist);
    double acc = 0.0;
    WithCauseCount(fDistCount, [&](auto causes) {
        const int* term = fNiTerm.get();
        for (int e = 0; e < fNiSize; ++e, term += causes + 1) {
            const int* position = term + 1;
            const double remainder = Remainder(dist, total, position, causes);
            const double h = term[0] / (remainder * remainder);
            if (fNeedLagrangian)
                acc = acc + h;
            for (int k = 0; k < causes; ++k)
                hdiag[k][position[k]] += h;
        }
    });
    if (fNeedLagrangian)
        AddToLastValues(hdiag, fDistCount, fDistSize.get(), acc);
}

} // namespace tilmar::icm
