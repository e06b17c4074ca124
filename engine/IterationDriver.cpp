#include "engine/CICMSolver.h"
#include "text/OutputTables.h"
#include "text/Progress.h"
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

// The work storage of a solve, allocated once and shared by every iteration
// and cause.
struct IterationWork {
    explicit IterationWork(const CICMSolver& solver);

    DistHolder grad;
    DistHolder hdiag;
    DistHolder target;
    DistHolder direction;
    DistHolder trialGradient;
    DistHolder next; // takes turns with the caller's arrays holding the current dist
    // One cause's cumulative sum diagram, points 0..n, and its minorant's vertices.
    std::vector<double> G;
    std::vector<double> V;
    std::vector<int> hullList;
    // The rows of the convergence report, with full output.
    std::vector<double> phiHistory;
    std::vector<double> alphaHistory;
    std::vector<double> stepSizeHistory;
};

IterationWork::IterationWork(const CICMSolver& solver)
    : grad(solver), hdiag(solver), target(solver), direction(solver), trialGradient(solver), next(solver)
{
    int maxSize = 0;
    for (int k = 0; k < solver.fDistCount; ++k)
        maxSize = std::max(maxSize, solver.fDistSize[k]);
    const std::size_t points = static_cast<std::size_t>(maxSize) + 1;
    G.assign(points, 0.0);
    V.assign(points, 0.0);
    hullList.assign(points + 1, 0);
    if (solver.fFullOutput && solver.fMaxIterations > 0) {
        const auto reserve = static_cast<std::size_t>(std::min(solver.fMaxIterations, kHistoryReserve));
        phiHistory.reserve(reserve);
        alphaHistory.reserve(reserve);
        stepSizeHistory.reserve(reserve);
    }
}

// Per cause, the slopes of the greatest convex minorant of the cumulative sum
// diagram are the proposal (work.target); negative or undefined slopes become
// 0. With full output each cause's minorant is reported.
void ProposeTarget(const CICMSolver& solver, int iteration, ConstDist current, IterationWork& work)
{
    std::vector<double>& G = work.G;
    std::vector<double>& V = work.V;
    for (int k = 0; k < solver.fDistCount; ++k) {
        const int n = solver.fDistSize[k];
        const double* x = current[k];
        const double* h = work.hdiag.Get()[k];
        const double* g = work.grad.Get()[k];
        for (int i = 0; i < n; ++i) {
            G[i + 1] = G[i] + h[i];
            V[i + 1] = (h[i] * x[i] + V[i]) - g[i];
        }
        double* proposal = work.target.Get()[k];
        CICMSolver::GreatestConvexMinorant(G.data(), V.data(), n, work.hullList.data(), proposal);
        for (int i = 0; i < n; ++i) {
            if (!(proposal[i] >= 0))
                proposal[i] = 0;
        }
        if (solver.fFullOutput)
            solver.ReportGCM(iteration, k + 1, G.data(), V.data(), n, work.hullList.data());
    }
}

// The full output's record of a step from `current` to `next` of length
// `alpha`: each cause's arrays reported, alpha and the step's Euclidean size
// kept for the convergence report.
void RecordStep(const CICMSolver& solver, int iteration, ConstDist current, ConstDist next, double alpha,
                IterationWork& work)
{
    work.alphaHistory.push_back(alpha);
    for (int k = 0; k < solver.fDistCount; ++k) {
        solver.ReportDists(iteration, k + 1, solver.fDistSize[k], current[k], work.target.Get()[k], next[k],
                           work.grad.Get()[k], work.hdiag.Get()[k]);
    }
    double sum = 0;
    for (int k = 0; k < solver.fDistCount; ++k) {
        for (int i = 0; i < solver.fDistSize[k]; ++i) {
            const double step = next[k][i] - current[k][i];
            sum = sum + step * step;
        }
    }
    work.stepSizeHistory.push_back(std::sqrt(sum));
}

} // namespace

void CICMSolver::Solve(Dist dist)
{
    ProgressLine("CICMSolver::Solve(...) entered");
    { // the work storage lives in this block and is released before "left"
        IterationWork work(*this);
        StartDistribution(dist);

        // The caller's arrays and those of work.next take turns holding the
        // current dist.
        Dist current = dist;
        Dist next = work.next.Get();
        int begun = 0;
        for (int it = 0; it < fMaxIterations; ++it) {
            begun = it + 1;
            ProgressText("Iteration ");
            ProgressText(std::to_string(it));
            if (fFullOutput) {
                const double phi = Phi(current);
                work.phiHistory.push_back(phi);
                ProgressText("; phi = ");
                ProgressText(FormatDouble(phi));
            }
            Gradient(current, work.grad.Get());
            if (FenchelOptimality(current, work.grad.Get())) {
                ProgressEndLine();
                // No step was searched in this iteration: its report row shows 0.
                if (fFullOutput) {
                    work.alphaHistory.push_back(0);
                    work.stepSizeHistory.push_back(0);
                }
                break;
            }
            HessianDiagonal(current, work.hdiag.Get());
            ProposeTarget(*this, it + 1, current, work);
            const double alpha =
                LineSearch(current, work.target.Get(), work.direction.Get(), work.trialGradient.Get(), next);
            if (fFullOutput)
                RecordStep(*this, it + 1, current, next, alpha, work);
            ProgressEndLine();
            std::swap(current, next);
        }

        // After an odd number of steps the estimate sits in the driver's arrays.
        if (current != dist) {
            for (int k = 0; k < fDistCount; ++k)
                std::copy(current[k], current[k] + std::max(fDistSize[k], 0), dist[k]);
        }

        if (fFullOutput)
            ReportConvergence(begun, work.phiHistory.data(), work.alphaHistory.data(),
                              work.stepSizeHistory.data());
        WriteSolutionListing(*fOutput, fDistCount, fDistSize.get(), dist);
    }
    ProgressLine("CICMSolver::Solve(...) left");
}

} // namespace tilmar::icm
