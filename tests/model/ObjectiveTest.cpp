#include "tests/model/LoadedModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

using Values = std::vector<std::vector<double>>;

// A tiny sample, the tables SetSample builds from it, and the objective and
// its derivatives at the starting point.
struct ObjectiveCase {
    const char* name;
    std::vector<SampleRecord> sample;
    int K;
    bool needLagrangian;
    Values start;
    double phi;
    Values gradient;
    Values hessianDiagonal;
};

Values Read(const CCRICsolver& solver, ConstDist dist)
{
    Values values;
    for (int k = 0; k < solver.fDistCount; ++k)
        values.emplace_back(dist[k], dist[k] + solver.fDistSize[k]);
    return values;
}

// Stale values that the operations must overwrite.
void Spoil(const CCRICsolver& solver, Dist dist)
{
    for (int k = 0; k < solver.fDistCount; ++k)
        std::fill_n(dist[k], solver.fDistSize[k], std::numeric_limits<double>::quiet_NaN());
}

void ExpectNear(const Values& actual, const Values& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(actual[k].size(), expected[k].size()) << what << " cause " << k + 1;
        for (size_t j = 0; j < expected[k].size(); ++j)
            EXPECT_NEAR(actual[k][j], expected[k][j], 1e-9 * std::max(1.0, std::fabs(expected[k][j])))
                << what << "[" << k << "][" << j << "]";
    }
}

void PrintTo(const ObjectiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class Objective : public testing::TestWithParam<ObjectiveCase> {};

TEST_P(Objective, AtTheStartingPoint)
{
    const ObjectiveCase& c = GetParam();
    LoadedModel model(c.sample, c.K);
    const CCRICsolver& solver = model.solver;
    ASSERT_EQ(solver.fNeedLagrangian, c.needLagrangian);

    DistHolder dist(solver), grad(solver), hdiag(solver);
    Spoil(solver, dist.Get());
    solver.StartDistribution(dist.Get());
    ExpectNear(Read(solver, dist.Get()), c.start, "start");

    // Phi is given to the six decimals of its printed value.
    EXPECT_NEAR(solver.Phi(dist.Get()), c.phi, 5e-7);

    // Both operations clear their output first: a stale output, and a second
    // call into the same output, give the same values.
    Spoil(solver, grad.Get());
    Spoil(solver, hdiag.Get());
    for (int call = 0; call < 2; ++call) {
        solver.Gradient(dist.Get(), grad.Get());
        solver.HessianDiagonal(dist.Get(), hdiag.Get());
        ExpectNear(Read(solver, grad.Get()), c.gradient, "gradient");
        ExpectNear(Read(solver, hdiag.Get()), c.hessianDiagonal, "hessian diagonal");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Model, Objective,
    testing::Values(
        // Two events of cause 1 by time 1, one subject event-free at time 2,
        // the last time: the total is bounded by 1.
        ObjectiveCase{"BoundedTotal",
                      {RightOnly(1, 1), RightOnly(1, 1), LeftOnly(2)},
                      1,
                      false,
                      {{1.0 / 3, 2.0 / 3}},
                      3.295837,
                      {{-6, 3}},
                      {{18, 9}}},
        // Event-free at time 1, an event by time 2: the total is free.
        ObjectiveCase{"FreeTotal",
                      {LeftOnly(1), RightOnly(2, 1)},
                      1,
                      true,
                      {{1.0 / 3, 2.0 / 3}},
                      2.837411,
                      {{3, -2.5}},
                      {{9, 11.25}}},
        // The same with a second cause that has no events: its one value sits
        // at the left-only time and is also its last, so it gets that term's
        // Hessian weight twice.
        ObjectiveCase{"CauseWithoutEvents",
                      {LeftOnly(1), RightOnly(2, 1)},
                      2,
                      true,
                      {{0.2, 0.4}, {0.2}},
                      -std::log(0.4) - std::log(0.2) + 1.2,
                      {{5, -5.5}, {2}},
                      {{25, 31.25}, {50}}},
        ObjectiveCase{"WorkedExample",
                      {Interval(0.5, 1.25, 1), RightOnly(3, 2), LeftOnly(1.25),
                       Interval(0.5, 1.25, 1), LeftOnly(1.25)},
                      2,
                      true,
                      {{1.0 / 6, 1.0 / 3}, {1.0 / 6, 1.0 / 3}},
                      11.598983,
                      {{12, -7}, {12, -10}},
                      {{72, 216}, {72, 81}}}),
    [](const testing::TestParamInfo<ObjectiveCase>& test) { return test.param.name; });

} // namespace
