// One set of solver options for every solve: checked by every entry point,
// and its iteration limit reaching the bootstrap's replicates and the
// comparison's permutations.

#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

// n rows of cause 1 or 2 (or none) at an exponential time, inspected at two
// uniform times on (0, 3); in group 0 or 1 when `groups`.
tilmar::Observations Inspected(int n, unsigned seed, bool groups = false)
{
    std::mt19937_64 bits(seed);
    // The shift keeps the top 53 bits, which a double holds exactly, so the result lies in [0, 1).
    // Since 1 cannot come up, log1p(-u) below stays finite.
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations data;
    data.causeCount = 2;
    if (groups)
        data.groupNames = {"a", "b"};
    for (int i = 0; i < n; ++i) {
        double a = 3 * uniform(), b = 3 * uniform();
        if (a > b)
            std::swap(a, b);
        const double u = uniform();
        const int cause = u < 0.4 ? 1 : u < 0.7 ? 2 : 0;
        // An infinite time falls past both inspections without needing a case of its own. Causes 1
        // and 2 draw one more number than rows without an event, so a change to the draws here
        // shifts the later rows too. With groups, odd rows have their times stretched by 1.5.
        const double t = cause > 0 ? -std::log1p(-uniform()) * (groups && i % 2 ? 1.5 : 1.0) : INFINITY;
        // NAN marks the open side. With a = 1 and b = 2, t = 0.5 gives (NAN, 1), t = 1.5 gives (1,
        // 2) and t = 2.5 gives (2, NAN).
        data.left.push_back(t <= a ? NAN : t <= b ? a : b);
        data.right.push_back(t <= a ? a : t <= b ? b : NAN);
        // An event after the second inspection is unseen, so its row must not carry the cause that
        // was drawn.
        data.cause.push_back(t <= b ? cause : 0);
        if (groups)
            data.group.push_back(i % 2);
    }
    return data;
}

} // namespace

TEST(SolverOptions, EveryEntryPointRefusesBadOptionsByValue)
{
    const tilmar::Observations data = Inspected(60, 1);
    const tilmar::Observations grouped = Inspected(60, 1, true);
    // The sample and its fit are made with default options outside the try block, so a refusal
    // caught below comes from the entry point under test.
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    const tilmar::Fit fit = tilmar::EstimateReduced(sample);
    tilmar::BootstrapSettings bootstrap;
    bootstrap.replicates = 3;
    tilmar::CompareSettings compare;
    compare.permutations = 3;
    const std::function<void(const tilmar::SolverOptions&)> entries[] = {
        [&](const tilmar::SolverOptions& o) { tilmar::EstimateIncidence(data, o); },
        [&](const tilmar::SolverOptions& o) { tilmar::EstimateGroups(grouped, o); },
        [&](const tilmar::SolverOptions& o) { tilmar::EstimateReduced(sample, o); },
        [&](const tilmar::SolverOptions& o) { tilmar::BootstrapIncidence(sample, fit, bootstrap, o); },
        [&](const tilmar::SolverOptions& o) { tilmar::CompareGroups(grouped, compare, o); },
    };
    const std::string tolerance = "the gap tolerance must be a finite number >= 0 (such as 1e-10), not ";
    const struct {
        double gapTolerance;
        int maxIterations;
        std::string message;
    } cases[] = {
        {-1e-3, 1000, tolerance + "-0.001"},
        {NAN, 1000, tolerance + "NA"},
        {INFINITY, 1000, tolerance + "Inf"},
        {1e-10, -1, "the iteration limit must be a whole number >= 0, not -1"},
    };
    for (const auto& c : cases) {
        tilmar::SolverOptions options;
        options.gapTolerance = c.gapTolerance;
        options.maxIterations = c.maxIterations;
        for (const auto& entry : entries) {
            try {
                entry(options);
                // A non-fatal failure, so the remaining entry points and cases still run after one
                // accepts a bad value.
                ADD_FAILURE() << "accepted: " << c.message;
            } catch (const tilmar::InputError& error) {
                EXPECT_EQ(c.message, error.what());
            }
        }
    }
}

TEST(SolverOptions, FitSaysHowItEnded)
{
    const tilmar::Observations data = Inspected(200, 2);
    const tilmar::Fit converged = tilmar::EstimateIncidence(data);
    EXPECT_EQ(tilmar::Outcome::Converged, converged.outcome);
    // A find result of 0 means the message starts with this text. The gap's own digits are not
    // compared, and the tolerance after them is matched separately.
    EXPECT_EQ(0u, converged.message.find("the certified gap met the tolerance (certified gap ")) << converged.message;
    EXPECT_NE(std::string::npos, converged.message.find(", tolerance 1e-10)")) << converged.message;

    tilmar::SolverOptions options;
    options.maxIterations = 1;
    const tilmar::Fit stopped = tilmar::EstimateIncidence(data, options);
    EXPECT_EQ(tilmar::Outcome::IterationLimit, stopped.outcome);
    EXPECT_EQ(0u, stopped.message.find("the iteration limit of 1 ended the run before the certified gap met the "
                                       "tolerance (certified gap "))
        << stopped.message;
}

TEST(SolverOptions, IterationLimitReachesEveryReplicate)
{
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(Inspected(300, 3));
    // This fit runs under the default limit, so the limit of 1 set later acts on the replicates
    // alone.
    const tilmar::Fit fit = tilmar::EstimateReduced(sample);
    tilmar::BootstrapSettings settings;
    settings.replicates = 20;
    settings.method = tilmar::IntervalMethod::NOutOfN;
    tilmar::SolverOptions options;
    // The run with default options loses no replicate, which ties the 20 lost below to the limit.
    EXPECT_EQ(0, tilmar::BootstrapIncidence(sample, fit, settings, options).leftOut);
    options.maxIterations = 1;
    const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings, options);
    EXPECT_EQ(20, bands.leftOut);
    for (const auto& cause : bands.atoms)
        for (const tilmar::Interval& interval : cause) {
            // With no replicate left to draw on, each interval is the whole range [0, 1].
            EXPECT_EQ(0.0, interval.lower);
            EXPECT_EQ(1.0, interval.upper);
        }
}

// The smallest limit under which the observed statistic is certified leaves
// out the permutations whose solves need more; a generous one none.
TEST(SolverOptions, IterationLimitReachesEveryPermutation)
{
    const tilmar::Observations data = Inspected(400, 4, true);
    tilmar::CompareSettings settings;
    settings.statistic = tilmar::CompareStatistic::LikelihoodRatio; // it solves every permutation
    settings.permutations = 40;
    tilmar::SolverOptions options;
    options.maxIterations = 1;
    tilmar::Comparison comparison = tilmar::CompareGroups(data, settings, options);
    EXPECT_EQ(tilmar::Outcome::IterationLimit, comparison.outcome);
    EXPECT_EQ(0u, comparison.message.find("the pooled estimate: the iteration limit of 1 ended the run"))
        << comparison.message;
    // An uncertified pooled estimate leaves out all 40 permutations, and the p-value is then 1.
    EXPECT_EQ(40, comparison.leftOut);
    EXPECT_EQ(1.0, comparison.pValue);

    // Raising the limit one at a time stops at the first value that gives a converged outcome; a
    // coarser step could jump past the range where only some permutations finish. The assertion
    // ends the test if no limit below 1000 is enough.
    while (comparison.outcome != tilmar::Outcome::Converged) {
        ++options.maxIterations;
        ASSERT_LT(options.maxIterations, 1000);
        comparison = tilmar::CompareGroups(data, settings, options);
    }
    EXPECT_GT(comparison.leftOut, 0);
    EXPECT_LT(comparison.leftOut, 40);
    options.maxIterations = 1000;
    EXPECT_EQ(0, tilmar::CompareGroups(data, settings, options).leftOut);
}
