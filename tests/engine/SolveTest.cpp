#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

// Three causes, the second without values. Cause 1 pools its first two
// values to 1/3; the start lies within 0.001 of the optimum after one step.
struct SmallModel : WeightedLeastSquares {
    SmallModel()
        : WeightedLeastSquares({{1, 2, 1}, {}, {1}}, {{0.5, 0.25, 0.75}, {}, {0.125}},
                               {{0.25, 0.5, 0.75}, {}, {0.5}})
    {
        fNeedLagrangian = false;
    }
};

struct Captured {
    std::string output;
    std::string progress;
    Values estimate;
};

Captured SolveAndCapture(CICMSolver& solver)
{
    std::ostringstream output;
    solver.fOutput = &output;
    Captured run;
    const DistHolder dist(solver);
    {
        CerrCapture err;
        solver.Solve(dist.Get());
        run.progress = err.Text();
    }
    run.output = output.str();
    run.estimate = CopyOut(solver, dist.Get());
    return run;
}

const char* const kEntered = "CICMSolver::Solve(...) entered\n";
const char* const kLeft = "CICMSolver::Solve(...) left\n";

} // namespace

TEST(Solve, ReachesTheWeightedIsotonicRegression)
{
    // Deterministic values with many violators; each first value is raised to 0.
    Values weights(3), targets(3), start(3);
    const size_t sizes[] = {7, 0, 12};
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 1000) / 1000;
    };
    for (size_t k = 0; k < 3; ++k) {
        for (size_t j = 0; j < sizes[k]; ++j) {
            weights[k].push_back(0.5 + 2.5 * next());
            const double y = 1.2 * next() - 0.2 + 0.05 * static_cast<double>(j);
            targets[k].push_back(j == 0 ? -1.5 : y);
            start[k].push_back(static_cast<double>(j + 1) / 40);
        }
    }
    WeightedLeastSquares model(weights, targets, start);
    model.fTolerance = 1e-9;
    const Captured run = SolveAndCapture(model);

    const Values solution = model.Solution();
    ASSERT_EQ(run.estimate.size(), solution.size());
    for (size_t k = 0; k < solution.size(); ++k) {
        ASSERT_EQ(run.estimate[k].size(), solution[k].size());
        for (size_t j = 0; j < solution[k].size(); ++j)
            EXPECT_NEAR(run.estimate[k][j], solution[k][j], 1e-9) << k << "," << j;
    }
    const std::string ending = "; FenchelOptimality succeeded\n" + std::string(kLeft);
    ASSERT_GE(run.progress.size(), ending.size());
    EXPECT_EQ(run.progress.substr(run.progress.size() - ending.size()), ending);

    // Without full output the objective is never evaluated; each step costs
    // one Hessian diagonal and 1 + 14 gradients.
    const int steps = model.fHessianCalls;
    EXPECT_GT(steps, 1);
    EXPECT_EQ(model.fPhiCalls, 0);
    EXPECT_EQ(model.fGradientCalls, 15 * steps + 1);
}

TEST(Solve, ProgressLinesAndListing)
{
    SmallModel model;
    model.fMaxIterations = 3;
    model.fTolerance = 1e-12;
    const Captured run = SolveAndCapture(model);
    EXPECT_EQ(run.progress,
              std::string(kEntered)
                  + "Iteration 0; failed <dist, grad>: abs(0.375) > 1e-012; maxAlpha: 1; alpha: "
                    "0.999939\n"
                    "Iteration 1; failed <dist, grad>: abs(1.04912e-005) > 1e-012; maxAlpha: 1; "
                    "alpha: 0.999939\n"
                    "Iteration 2; failed <dist, grad>: abs(6.40284e-010) > 1e-012; maxAlpha: 1; "
                    "alpha: 0.999939\n"
                  + kLeft);
    EXPECT_EQ(run.output, "     solution{1}:      0.333333\n"
                          "      0.333333\n"
                          "          0.75\n"
                          "     solution{2}:     solution{3}:         0.125\n");
}

TEST(Solve, FullOutputOfATwoIterationRun)
{
    const std::string output =
        "iteration(1).GCM(1)::\n"
        "             G             V  inHull\n"
        "             0             0       1\n"
        "             1           0.5       0\n"
        "             3             1       1\n"
        "             4          1.75       1\n"
        "iteration(1).GCM(2)::\n"
        "             G             V  inHull\n"
        "             0             0       1\n"
        "iteration(1).GCM(3)::\n"
        "             G             V  inHull\n"
        "             0             0       1\n"
        "             1         0.125       1\n"
        "iteration(1).dists(1)::\n"
        "         start           new       optimal          grad         hdiag\n"
        "          0.25      0.333333      0.333328         -0.25             1\n"
        "           0.5      0.333333      0.333344           0.5             2\n"
        "          0.75          0.75          0.75             0             1\n"
        "iteration(1).dists(2)::\n"
        "         start           new       optimal          grad         hdiag\n"
        "iteration(1).dists(3)::\n"
        "         start           new       optimal          grad         hdiag\n"
        "           0.5         0.125      0.125023         0.375             1\n"
        "conv::\n"
        "     phi       alpha    stepSize\n"
        "0.164062    0.999939    0.418719\n"
        "0.0208359           0           0\n"
        "     solution{1}:      0.333328\n"
        "      0.333344\n"
        "          0.75\n"
        "     solution{2}:     solution{3}:      0.125023\n";
    const std::string progress = std::string(kEntered)
                                 + "Iteration 0; phi = 0.164062; failed <dist, grad>: abs(0.375) > "
                                   "0.001; maxAlpha: 1; alpha: 0.999939\n"
                                   "Iteration 1; phi = 0.0208359; FenchelOptimality succeeded\n"
                                 + kLeft;
    // The histories grow with the run: a huge limit allocates nothing more.
    for (const int limit : {100, INT_MAX}) {
        SmallModel model;
        model.fFullOutput = true;
        model.fMaxIterations = limit;
        const Captured run = SolveAndCapture(model);
        EXPECT_EQ(run.output, output) << limit;
        EXPECT_EQ(run.progress, progress) << limit;
        EXPECT_EQ(model.fPhiCalls, 2) << limit;
    }
}

TEST(Solve, NoIterationsListTheStart)
{
    for (const bool fullOutput : {false, true}) {
        for (const int limit : {0, -5, INT_MIN}) {
            SmallModel model;
            model.fFullOutput = fullOutput;
            model.fMaxIterations = limit;
            const Captured run = SolveAndCapture(model);
            EXPECT_EQ(run.progress, std::string(kEntered) + kLeft);
            EXPECT_EQ(run.output, std::string(fullOutput ? "conv::\n"
                                                           "     phi       alpha    stepSize\n"
                                                         : "")
                                      + "     solution{1}:          0.25\n"
                                        "           0.5\n"
                                        "          0.75\n"
                                        "     solution{2}:     solution{3}:           0.5\n");
            EXPECT_EQ(model.fGradientCalls, 0);
        }
    }
}

TEST(Solve, NoCausesPassAtOnce)
{
    WeightedLeastSquares model({}, {}, {});
    model.fFullOutput = true;
    const Captured run = SolveAndCapture(model);
    EXPECT_EQ(run.progress, std::string(kEntered)
                                + "Iteration 0; phi = 0; FenchelOptimality succeeded\n" + kLeft);
    EXPECT_EQ(run.output, "conv::\n"
                          "     phi       alpha    stepSize\n"
                          "       0           0           0\n");
}

TEST(Solve, EstimateEndsInTheCallersDist)
{
    // The last trial point of the last step is the estimate, whether the
    // driver's arrays or the caller's held it.
    for (const int limit : {1, 2, 3, 4}) {
        SmallModel model;
        model.fMaxIterations = limit;
        model.fTolerance = -1; // never optimal
        std::ostringstream output;
        model.fOutput = &output;
        const DistHolder dist(model);
        double* const arrays[] = {dist.Get()[0], dist.Get()[1], dist.Get()[2]};
        {
            CerrCapture err;
            model.Solve(dist.Get());
        }
        EXPECT_EQ(model.fHessianCalls, limit);
        EXPECT_EQ(CopyOut(model, dist.Get()), model.fLastGradientPoint) << limit;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(dist.Get()[k], arrays[k]) << limit;
    }
}
