/*
 * Runs the minimiser of x'Hx/2 + linear'x over non-negative x on small problems that can be solved
 * by hand, one table row per problem, checking the outcome and then the coordinates. A row is
 * right when the gradient Hx + linear is 0 where x is positive and not negative where x is 0.
 */
#include "exact/BoundedQuadratic.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tilmar;

namespace {

struct QuadraticCase {
    const char* name;
    std::vector<double> hessian;
    std::vector<double> linear;
    std::vector<double> start;
    std::vector<double> expected;
};

} // namespace

TEST(BoundedQuadratic, MinimiserOverTheNonNegativeOrthant)
{
    // In "three variables", x = (0.25, 0, 1) gives the gradient (0, 6.25, 0), so only the second
    // variable is held at its bound.
    const QuadraticCase cases[] = {
        {"interior", {2, 0, 0, 4}, {-2, -4}, {0, 0}, {1, 1}},
        {"one bound active", {1, 0, 0, 1}, {-1, 2}, {0.5, 0.5}, {1, 0}},
        // The free minimiser (2, -1) is infeasible; along x2 = 0 the minimum
        // is at x1 = 1.5.
        {"coupled", {2, 1, 1, 2}, {-3, 0}, {0, 1}, {1.5, 0}},
        {"all bounds active", {1, 0.5, 0.5, 1}, {1, 1}, {2, 3}, {0, 0}},
        // A flat direction (singular Hessian): the linear term decides.
        {"singular", {1, 1, 1, 1}, {-1, -0.5}, {0.1, 0.1}, {1, 0}},
        {"three variables", {4, 1, 0, 1, 3, 1, 0, 1, 2}, {-1, 5, -2}, {0, 0, 0}, {0.25, 0, 1}},
    };
    for (const QuadraticCase& q : cases) {
        // The call overwrites x, start in and minimiser out, so each case works on its own copy.
        std::vector<double> x = q.start;
        EXPECT_EQ(QuadraticOutcome::Minimised,
                  MinimiseBoundedQuadratic(static_cast<int>(x.size()), q.hessian.data(), q.linear.data(),
                                           x.data()))
            << q.name;
        for (size_t j = 0; j < x.size(); ++j) {
            EXPECT_NEAR(q.expected[j], x[j], 1e-9) << q.name << " x" << j;
        }
    }
}
