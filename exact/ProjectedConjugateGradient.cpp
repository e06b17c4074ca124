#include "exact/ProjectedConjugateGradient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Conjugate gradients end on a face after at most as many products as it has
// free variables in exact arithmetic, and every bound reached or variable
// freed starts them again; a run that is not done after four products per
// variable, and a few for the smallest problems, is losing its conjugacy to
// rounding and ends unconverged.
constexpr int kProductsPerVariable = 4;
constexpr int kExtraProducts = 20;

// The products carry rounding errors of a few hundred ulps of the linear
// term's size (the gradient at 0); a residual below that is not resolved,
// so the tolerance never asks for less.
constexpr double kResolvedResidual = 1e-13;

} // namespace

QuadraticOutcome MinimiseBoundedQuadraticByProducts(CSupportHessian& hessian,
                                                    const double* linear, double* x,
                                                    double relativeTolerance)
{
    const int n = hessian.Size();
    const long budget = static_cast<long>(kProductsPerVariable) * n + kExtraProducts;
    long products = 0;
    // Scaled to a unit diagonal, which is also the preconditioner; a variable
    // with no curvature stays at 0.
    std::vector<double> scale(n), g(n), hp(n), p(n), r(n), z(n);
    std::vector<char> free(n, 0);
    hessian.Diagonal(scale.data());
    for (int j = 0; j < n; ++j) {
        scale[j] = scale[j] > 0.0 ? 1.0 / std::sqrt(scale[j]) : 0.0;
        if (scale[j] == 0.0) {
            x[j] = 0.0;
        }
    }
    auto gradient = [&] {
        hessian.Multiply(x, g.data());
        ++products;
        for (int j = 0; j < n; ++j) {
            g[j] += linear[j];
        }
    };
    gradient();
    double gradientSize = 0.0, linearSize = 0.0;
    for (int j = 0; j < n; ++j) {
        gradientSize = std::max(gradientSize, std::fabs(g[j]) * scale[j]);
        linearSize = std::max(linearSize, std::fabs(linear[j]) * scale[j]);
    }
    const double tolerance = std::max(relativeTolerance * gradientSize, kResolvedResidual * linearSize);
    // Free: positive, or at 0 with a multiplier below the tolerance.
    for (int j = 0; j < n; ++j) {
        free[j] = scale[j] > 0.0 && (x[j] > 0.0 || g[j] * scale[j] < -tolerance);
    }

    while (products < budget) {
        // Conjugate gradients on the face of the free variables, from x:
        // minimise over the free directions with the others held at 0.
        hessian.PrepareCumulative(free.data());
        double rz = 0.0, residual = 0.0;
        for (int j = 0; j < n; ++j) {
            r[j] = free[j] ? -g[j] : 0.0;
            residual = std::max(residual, std::fabs(r[j]) * scale[j]);
        }
        hessian.ApplyCumulative(r.data(), p.data());
        for (int j = 0; j < n; ++j) {
            rz += r[j] * p[j];
        }
        bool atMinimiser = false;
        while (true) {
            if (residual <= tolerance) {
                atMinimiser = true;
                break;
            }
            if (products >= budget) {
                return QuadraticOutcome::Unconverged;
            }
            hessian.Multiply(p.data(), hp.data());
            ++products;
            double pHp = 0.0;
            for (int j = 0; j < n; ++j) {
                pHp += p[j] * hp[j];
            }
            const double alpha = pHp > 0.0 ? rz / pHp : std::numeric_limits<double>::infinity();
            // The longest step that keeps x >= 0.
            double longest = std::numeric_limits<double>::infinity();
            int blocking = -1;
            for (int j = 0; j < n; ++j) {
                if (free[j] && p[j] < 0.0 && x[j] < longest * -p[j]) {
                    longest = x[j] / -p[j];
                    blocking = j;
                }
            }
            if (blocking < 0 && !(alpha < longest)) {
                // A flat direction with no bound along it cannot occur for a
                // bounded problem; leave x as it is.
                return QuadraticOutcome::Unconverged;
            }
            if (alpha >= longest) {
                // Stop at the bound; the variables that reach it are held
                // there and conjugate gradients start again on the new face.
                for (int j = 0; j < n; ++j) {
                    if (free[j]) {
                        x[j] += longest * p[j];
                        if (j == blocking || x[j] <= 0.0) {
                            x[j] = 0.0;
                            free[j] = 0;
                        }
                    }
                }
                break;
            }
            residual = 0.0;
            for (int j = 0; j < n; ++j) {
                if (free[j]) {
                    x[j] += alpha * p[j];
                    r[j] -= alpha * hp[j];
                    residual = std::max(residual, std::fabs(r[j]) * scale[j]);
                }
            }
            hessian.ApplyCumulative(r.data(), z.data());
            double rzNext = 0.0;
            for (int j = 0; j < n; ++j) {
                rzNext += r[j] * z[j];
            }
            const double beta = rzNext / rz;
            rz = rzNext;
            for (int j = 0; j < n; ++j) {
                p[j] = free[j] ? z[j] + beta * p[j] : 0.0;
            }
        }
        // The gradient afresh, not by its updates, before any decision.
        gradient();
        if (!atMinimiser) {
            continue;
        }
        // At the face's minimiser as far as the updated residual shows: free
        // every held variable whose multiplier is below the tolerance; done
        // when there is none and the fresh gradient agrees.
        bool changed = false;
        residual = 0.0;
        for (int j = 0; j < n; ++j) {
            if (free[j]) {
                residual = std::max(residual, std::fabs(g[j]) * scale[j]);
            } else if (scale[j] > 0.0 && g[j] * scale[j] < -tolerance) {
                free[j] = 1;
                changed = true;
            }
        }
        if (!changed && residual <= tolerance) {
            return QuadraticOutcome::Minimised;
        }
    }
    return QuadraticOutcome::Unconverged;
}
