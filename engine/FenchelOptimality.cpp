#include "engine/CICMSolver.h"
#include "text/Progress.h"
#include "text/TextFormat.h"

namespace tilmar::icm {

// The iterate minimises a convex objective over the non-negative,
// non-decreasing arrays when the gradient has a non-negative inner product
// with every base dist (1 from position j of cause k to its end, 0 elsewhere)
// and a zero inner product with the iterate. Both hold within fTolerance here.
// The inner products with the base dists are the partial sums of the gradient
// from the last position backwards.
bool CICMSolver::FenchelOptimality(ConstDist dist, ConstDist grad) const
{
    double inner = 0;
    for (int k = 0; k < fDistCount; ++k) {
        const double* x = dist[k];
        const double* g = grad[k];
        double partial = 0;
        for (int j = fDistSize[k] - 1; j >= 0; --j) {
            partial = partial + g[j];
            if (!(partial >= -fTolerance)) {
                ProgressText("; failed <basedist, grad>: ");
                ProgressText(FormatDouble(partial));
                ProgressText(" < ");
                ProgressText(FormatDouble(-fTolerance));
                return false;
            }
            inner = inner + x[j] * g[j];
        }
    }
    if (!(-fTolerance <= inner && inner <= fTolerance)) {
        ProgressText("; failed <dist, grad>: abs(");
        ProgressText(FormatDouble(inner));
        ProgressText(") > ");
        ProgressText(FormatDouble(fTolerance));
        return false;
    }
    ProgressText("; FenchelOptimality succeeded");
    return true;
}

} // namespace tilmar::icm
