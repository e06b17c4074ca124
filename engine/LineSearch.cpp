#include "engine/CICMSolver.h"
#include "text/Progress.h"
#include "text/TextFormat.h"

namespace tilmar::icm {

namespace {

constexpr double kNoBound = 1e100;
constexpr double kLargestStep = 2.0;
constexpr double kToleranceFactor = 0.0001;
// With the tolerance a ten-thousandth of the initial width, the bisection
// halves 14 times. It stops there in every case: when the tolerance underflows
// to 0 the width would stop shrinking once the midpoint stops moving.
constexpr int kHalvings = 14;

// A bound replaces the current one when it is not larger; a bound that is not
// a number never does.
void Lower(double& maxAlpha, double candidate)
{
    if (maxAlpha >= candidate)
        maxAlpha = candidate;
}

} // namespace

double CICMSolver::LineSearch(ConstDist current, ConstDist target, Dist direction,
                              Dist trialGradient, Dist next) const
{
    // The direction, and the largest step that keeps the first value of every
    // cause non-negative and its values non-decreasing.
    double maxAlpha = kNoBound;
    for (int k = 0; k < fDistCount; ++k) {
        const int n = fDistSize[k];
        if (n <= 0)
            continue;
        const double* x = current[k];
        const double* t = target[k];
        double* d = direction[k];
        d[0] = t[0] - x[0];
        if (d[0] < 0)
            Lower(maxAlpha, -(x[0] / d[0]));
        for (int j = 1; j < n; ++j) {
            d[j] = t[j] - x[j];
            const double closing = d[j - 1] - d[j];
            if (closing > 0)
                Lower(maxAlpha, (x[j] - x[j - 1]) / closing);
        }
    }

    // Without the Lagrange term the last values may sum to at most 1.
    if (!fNeedLagrangian) {
        double a = 0;
        double b = 0;
        for (int k = 0; k < fDistCount; ++k) {
            const int n = fDistSize[k];
            if (n <= 0)
                continue;
            a = a + direction[k][n - 1];
            b = b + current[k][n - 1];
        }
        if (a > 0)
            Lower(maxAlpha, (1 - b) / a);
    }

    ProgressText("; maxAlpha: ");
    ProgressText(FormatDouble(maxAlpha));
    if (!(maxAlpha < kLargestStep))
        maxAlpha = kLargestStep;

    // Bisection on the sign of the directional derivative; a derivative of 0
    // or not a number moves the lower end.
    double hi = maxAlpha;
    double lo = 0;
    const double tolerance = kToleranceFactor * maxAlpha;
    double alpha = 0.5 * maxAlpha;
    int halvings = 0;
    for (; halvings < kHalvings && hi - lo > tolerance; ++halvings) {
        alpha = (hi + lo) * 0.5;
        StepDist(current, direction, alpha, next);
        Gradient(next, trialGradient);
        double s = 0;
        for (int k = 0; k < fDistCount; ++k) {
            const double* d = direction[k];
            const double* g = trialGradient[k];
            for (int j = 0; j < fDistSize[k]; ++j)
                s = s + d[j] * g[j];
        }
        if (s > 0)
            hi = alpha;
        else
            lo = alpha;
    }
    // The last trial point already is the new iterate: alpha is the last
    // midpoint, and Gradient only reads next.
    if (halvings == 0)
        StepDist(current, direction, alpha, next);

    ProgressText("; alpha: ");
    ProgressText(FormatDouble(alpha));
    return alpha;
}

void CICMSolver::StepDist(ConstDist base, ConstDist direction, double alpha, Dist result) const
{
    for (int k = 0; k < fDistCount; ++k) {
        const double* x = base[k];
        const double* d = direction[k];
        double* r = result[k];
        for (int j = 0; j < fDistSize[k]; ++j)
            r[j] = alpha * d[j] + x[j];
    }
}

} // namespace tilmar::icm
