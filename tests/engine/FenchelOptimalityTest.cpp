/*
 * Runs FenchelOptimality on hand-made distributions and gradients and checks its verdict and the
 * text it sends to cerr. Two conditions are covered: the gradient's partial sums, taken from the
 * end of a cause, may not fall below minus the tolerance, and the inner product over all causes
 * may not exceed it in size. The partial sums come first, and the first violation is the one
 * reported.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tilmar;
using namespace tilmar::icm;

TEST(FenchelOptimality, ResultAndMessage)
{
    const double nan = std::nan("");
    // With gradient {5, -0.125, -0.25} and tolerance 0.25, the sum from the end is first -0.25,
    // which is on the bound and passes, then -0.375, which fails.
    const struct {
        const char* name;
        double tolerance;
        Values dist, grad;
        bool passes;
        const char* message;
    } cases[] = {
        {"no causes", 0.001, {}, {}, true, "; FenchelOptimality succeeded"},
        {"causes without values", 0.001, {{}, {}}, {{}, {}}, true,
         "; FenchelOptimality succeeded"},
        {"partial sum and inner product on their bounds", 0.5, {{1, 1}}, {{1, -0.5}}, true,
         "; FenchelOptimality succeeded"},
        {"negative inner product on its bound", 0.5, {{4, 1}}, {{-0.25, 0.5}}, true,
         "; FenchelOptimality succeeded"},
        {"first violation from the end", 0.25, {{0, 0, 0}}, {{5, -0.125, -0.25}}, false,
         "; failed <basedist, grad>: -0.375 < -0.25"},
        {"every partial sum before the inner product", 0.001, {{9, 9}, {1}}, {{-1, 3}, {-1}},
         false, "; failed <basedist, grad>: -1 < -0.001"},
        {"a violation in cause 1 ends the test", 0.001, {{1}, {1}}, {{-2}, {-3}}, false,
         "; failed <basedist, grad>: -2 < -0.001"},
        {"negative inner product keeps its sign", 0.001, {{2, 1}}, {{-0.5, 0.5}}, false,
         "; failed <dist, grad>: abs(-0.5) > 0.001"},
        {"inner product over all causes", 0.01, {{1}, {2}}, {{0.25}, {0.5}}, false,
         "; failed <dist, grad>: abs(1.25) > 0.01"},
        {"not a number fails", 0.001, {{1}}, {{nan}}, false,
         "; failed <basedist, grad>: nan < -0.001"},
        {"negative tolerance never passes", -0.001, {{}}, {{}}, false,
         "; failed <dist, grad>: abs(0) > -0.001"},
    };
    for (const auto& c : cases) {
        // The solver lends its shape and tolerance; the gradient under test is the one copied in
        // below, not the solver's constant.
        ConstantGradient solver(c.dist);
        solver.fTolerance = c.tolerance;
        const DistHolder dist(solver);
        const DistHolder grad(solver);
        CopyInto(c.dist, dist.Get());
        CopyInto(c.grad, grad.Get());
        CerrCapture err;
        EXPECT_EQ(solver.FenchelOptimality(dist.Get(), grad.Get()), c.passes) << c.name;
        EXPECT_EQ(err.Text(), c.message) << c.name;
    }
}
