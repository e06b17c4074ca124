#include "engine/CICMSolver.h"
#include "text/Progress.h"
#include "engine/SolutionListing.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tilmar::icm {

namespace {

// The convergence histories grow with the iterations; this much is reserved
// up front, never the whole iteration limit, which may be huge.
constexpr int kHistoryReserve = 1024;

} // namespace

void CICMSolver::Solve(Dist dist)
{
    ProgressLine("CICMSolver::Solve(...) entered");
    { // the work storage lives in this block and is released before "left"
        int maxSize = 0;
        for (int k = 0; k < fDistCount; ++k)
            maxSize = std::max(maxSize, fDistSize[k]);

        // Work storage, allocated once and shared by every iteration and cause.
        const DistHolder grad(*this);
        const DistHolder hdiag(*this);
        const DistHolder target(*this);
        const DistHolder direction(*this);
        const DistHolder trialGradient(*this);
        const DistHolder nextHolder(*this);
        const std::size_t points = static_cast<std::size_t>(maxSize) + 1;
        std::vector<double> G(points, 0.0);
        std::vector<double> V(points, 0.0);
        std::vector<int> hullList(points + 1);
        std::vector<double> phiHistory;
        std::vector<double> alphaHistory;
        std::vector<double> stepSizeHistory;
        if (fFullOutput && fMaxIterations > 0) {
            const auto reserve =
                static_cast<std::size_t>(std::min(fMaxIterations, kHistoryReserve));
            phiHistory.reserve(reserve);
            alphaHistory.reserve(reserve);
            stepSizeHistory.reserve(reserve);
        }

        StartDistribution(dist);

        // The caller's arrays and those of nextHolder take turns holding the
        // current dist.
        Dist current = dist;
        Dist next = nextHolder.Get();
        int begun = 0;
        for (int it = 0; it < fMaxIterations; ++it) {
            begun = it + 1;
            ProgressText("Iteration ");
            ProgressText(std::to_string(it));
            if (fFullOutput) {
                const double phi = Phi(current);
                phiHistory.push_back(phi);
                ProgressText("; phi = ");
                ProgressText(FormatDouble(phi));
            }
            Gradient(current, grad.Get());
            if (FenchelOptimality(current, grad.Get())) {
                ProgressEndLine();
                // No step was searched in this iteration: its report row shows 0.
                if (fFullOutput) {
                    alphaHistory.push_back(0);
                    stepSizeHistory.push_back(0);
                }
                break;
            }
            HessianDiagonal(current, hdiag.Get());

            // Per cause, the slopes of the greatest convex minorant of the
            // cumulative sum diagram are the proposal; negative or undefined
            // slopes become 0.
            for (int k = 0; k < fDistCount; ++k) {
                const int n = fDistSize[k];
                const double* x = current[k];
                const double* h = hdiag.Get()[k];
                const double* g = grad.Get()[k];
                for (int i = 0; i < n; ++i) {
                    G[i + 1] = G[i] + h[i];
                    V[i + 1] = (h[i] * x[i] + V[i]) - g[i];
                }
                double* proposal = target.Get()[k];
                GreatestConvexMinorant(G.data(), V.data(), n, hullList.data(), proposal);
                for (int i = 0; i < n; ++i) {
                    if (!(proposal[i] >= 0))
                        proposal[i] = 0;
                }
                if (fFullOutput)
                    ReportGCM(it + 1, k + 1, G.data(), V.data(), n, hullList.data());
            }

            const double alpha = LineSearch(current, target.Get(), direction.Get(),
                                            trialGradient.Get(), next);
            if (fFullOutput) {
                alphaHistory.push_back(alpha);
                for (int k = 0; k < fDistCount; ++k) {
                    ReportDists(it + 1, k + 1, fDistSize[k], current[k], target.Get()[k], next[k],
                                grad.Get()[k], hdiag.Get()[k]);
                }
                double sum = 0;
                for (int k = 0; k < fDistCount; ++k) {
                    for (int i = 0; i < fDistSize[k]; ++i) {
                        const double step = next[k][i] - current[k][i];
                        sum = sum + step * step;
                    }
                }
                stepSizeHistory.push_back(std::sqrt(sum));
            }
            ProgressEndLine();
            std::swap(current, next);
        }

        // After an odd number of steps the estimate sits in the driver's arrays.
        if (current != dist) {
            for (int k = 0; k < fDistCount; ++k)
                std::copy(current[k], current[k] + std::max(fDistSize[k], 0), dist[k]);
        }

        if (fFullOutput)
            ReportConvergence(begun, phiHistory.data(), alphaHistory.data(),
                              stepSizeHistory.data());
        WriteSolutionListing(*fOutput, fDistCount, fDistSize.get(), dist);
    }
    ProgressLine("CICMSolver::Solve(...) left");
}

} // namespace tilmar::icm
