/*
 * Tests the line search and the step it takes, with a model whose gradient is one constant, so
 * that the outcome of each halving is known beforehand. The search forms target - current, finds
 * the largest step that keeps the values non-negative and ordered and, without the Lagrange term,
 * the total of the last values at most 1, caps it at 2 and halves the range 14 times. It returns
 * the step, fills direction and next, and reports the bound and the step on cerr.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tilmar;
using namespace tilmar::icm;

TEST(LineSearch, BoundsBisectionAndReport)
{
    const double nan = std::nan("");
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double lastStep = 1.0 / 16384; // 2^-14
    // For current {2, 2.5, 3} and target {1, 3.5, 3} the direction is {-1, 1, 0}: the first value
    // reaches 0 at step 2, but the second meets the third at 0.5, so 0.5 wins. A last value of 0.5
    // that rises by 1 per unit step gives the total's bound (1 - 0.5) / 1 = 0.5.
    const struct {
        const char* name;
        bool needLagrangian;
        Values current, target;
        double gradient; // everywhere; its sign decides each halving
        const char* progress;
        double alpha;
        int gradientCalls;
    } cases[] = {
        {"no bound: capped at 2, derivative always positive", true, {{0.25, 0.5}}, {{0.5, 1}}, 1,
         "; maxAlpha: 1e+100; alpha: 0.00012207", 2 * lastStep, 14},
        {"a derivative of 0 moves the lower end", true, {{0.25, 0.5}}, {{0.5, 1}}, 0,
         "; maxAlpha: 1e+100; alpha: 1.99988", 2 * (1 - lastStep), 14},
        {"a derivative that is not a number moves the lower end", true, {{0.25, 0.5}},
         {{0.5, 1}}, nan, "; maxAlpha: 1e+100; alpha: 1.99988", 2 * (1 - lastStep), 14},
        {"first value on its bound", true, {{0, 0.5}}, {{-1, 1}}, 1,
         "; maxAlpha: 0; alpha: 0", 0, 0},
        {"equal neighbours closing", true, {{0.5, 0.5}}, {{1, 0.75}}, 1,
         "; maxAlpha: 0; alpha: 0", 0, 0},
        {"the smallest bound wins", true, {{2, 2.5, 3}}, {{1, 3.5, 3}}, 1,
         "; maxAlpha: 0.5; alpha: 0.499969", 0.5 * (1 - lastStep), 14},
        {"total of last values on its bound", false, {{0.25}, {0.5, 0.75}}, {{0.5}, {0.5, 1}}, 1,
         "; maxAlpha: 0; alpha: 0", 0, 0},
        {"no total bound with the Lagrange term", true, {{0.25}, {0.5, 0.75}},
         {{0.5}, {0.5, 1}}, 1, "; maxAlpha: 1e+100; alpha: 0.00012207", 2 * lastStep, 14},
        {"bound from the total", false, {{0.25, 0.5}}, {{0.5, 1.5}}, -1,
         "; maxAlpha: 0.5; alpha: 0.499969", 0.5 * (1 - lastStep), 14},
        {"a bound over 2 is printed, then capped", false, {{0.25, 0.5}}, {{0.375, 0.625}}, 1,
         "; maxAlpha: 4; alpha: 0.00012207", 2 * lastStep, 14},
        {"a tolerance that underflows still ends", true, {{0, tiny}}, {{1, tiny}}, 0,
         "; maxAlpha: 4.94066e-324; alpha: 0", 0, 14},
        {"causes without values", false, {{}, {}}, {{}, {}}, 1,
         "; maxAlpha: 1e+100; alpha: 1.99988", 2 * (1 - lastStep), 14},
    };
    for (const auto& c : cases) {
        ConstantGradient solver(c.current, c.gradient);
        // The constructor sets this to true, so each case has to overwrite it before the search.
        solver.fNeedLagrangian = c.needLagrangian;
        const DistHolder current(solver), target(solver), direction(solver), trial(solver),
            next(solver);
        CopyInto(c.current, current.Get());
        CopyInto(c.target, target.Get());
        CerrCapture err;
        const double alpha = solver.LineSearch(current.Get(), target.Get(), direction.Get(),
                                               trial.Get(), next.Get());
        EXPECT_EQ(err.Text(), c.progress) << c.name;
        // Exact equality works because halving 2 or 0.5 fourteen times loses no bits; the smallest
        // denormal halves to 0.
        EXPECT_EQ(alpha, c.alpha) << c.name;
        // One gradient is taken per halving, and none when the bound is 0.
        EXPECT_EQ(solver.fGradientCalls, c.gradientCalls) << c.name;
        for (size_t k = 0; k < c.current.size(); ++k) {
            for (size_t j = 0; j < c.current[k].size(); ++j) {
                const double d = c.target[k][j] - c.current[k][j];
                EXPECT_EQ(direction.Get()[k][j], d) << c.name;
                EXPECT_EQ(next.Get()[k][j], alpha * d + c.current[k][j]) << c.name;
            }
        }
    }
}

TEST(LineSearch, StepDistAddsTheScaledDirection)
{
    ConstantGradient solver({{1, 2}, {}, {3}});
    const DistHolder base(solver), direction(solver), result(solver);
    CopyInto({{1, 2}, {}, {3}}, base.Get());
    CopyInto({{0.5, -1}, {}, {4}}, direction.Get());
    // Worked out, 1 + 0.25 * 0.5 = 1.125, 2 - 0.25 * 1 = 1.75 and 3 + 0.25 * 4 = 4; the empty
    // middle cause must not shift the third.
    solver.StepDist(base.Get(), direction.Get(), 0.25, result.Get());
    EXPECT_EQ(CopyOut(solver, result.Get()), (Values{{1.125, 1.75}, {}, {4}}));
}
