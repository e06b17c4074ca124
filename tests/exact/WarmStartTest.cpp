// SolveMixture from a given start: the same maximum as from its own start
// when starting from the whole sample's maximiser mapped onto a replicate's
// atoms (with the settings of such a solve, as the bootstrap and the
// permutations take it), and a start that leaves a class without
// probability is passed over.

#include "exact/ActiveSetNewton.h"
#include "exact/Resampling.h"
#include "tilmar/Estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tilmar;

namespace {

tilmar::ReducedSample Sample(int n, unsigned seed)
{
    tilmar::ReplicateRandom random(seed, 0);
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < n; ++i) {
        double a = 3 * random.Uniform(), b = 3 * random.Uniform();
        if (a > b)
            std::swap(a, b);
        const int cause = 1 + static_cast<int>(random.Below(2));
        const double t = -std::log1p(-random.Uniform()) * cause;
        data.left.push_back(t <= a ? NAN : t <= b ? a : b);
        data.right.push_back(t <= a ? a : t <= b ? b : NAN);
        data.cause.push_back(t <= b ? cause : 0);
    }
    return tilmar::ReduceObservations(data);
}

} // namespace

TEST(WarmStart, SameMaximumFromANearbyMaximiserOrABadStart)
{
    const tilmar::ReducedSample sample = Sample(2000, 1);
    const MixtureProblem problem(sample);
    NewtonSettings settings;
    settings.gapTolerance = 1e-12;
    const NewtonResult full = SolveMixture(problem, settings);
    ASSERT_EQ(NewtonOutcome::Converged, full.outcome);

    // A replicate's counts on the sample's own grid, from the full maximiser.
    std::vector<double> weight;
    for (int i = 0; i < problem.ClassCount(); ++i)
        weight.push_back(problem.ClassCountOf(i));
    tilmar::ReplicateRandom random(7, 3);
    std::vector<double> counts;
    tilmar::ClassDraw(weight).Draw(sample.records, random, counts);
    const tilmar::ReducedSample part = tilmar::CompactSample(sample, counts, sample.records);
    const MixtureProblem replicate(part);
    // The state each run starts from, its iteration 0.
    NewtonIteration coldStart{}, warmStart{};
    const NewtonResult cold = SolveMixture(replicate, settings, [&](const NewtonIteration& it) {
        if (it.iteration == 0)
            coldStart = it;
    });
    const std::vector<double> start = tilmar::WarmStart(replicate, part, problem, sample.time, full.mass);
    const NewtonResult warm = SolveMixture(replicate, tilmar::WarmSolveSettings(settings), [&](const NewtonIteration& it) {
        if (it.iteration == 0)
            warmStart = it;
    }, start.data());
    ASSERT_EQ(NewtonOutcome::Converged, warm.outcome);
    EXPECT_NEAR(cold.logLikelihood, warm.logLikelihood, 1e-12 * std::fabs(cold.logLikelihood));
    EXPECT_NE(start.end(), std::find(start.begin(), start.end(), 0.0)); // a real start, not the solver's own
    // Taken (a start the solver refused would run as the cold solve does),
    // and nearer the maximum than the solver's own: a higher likelihood and
    // a smaller certified gap at the start, and no more iterations.
    EXPECT_GT(warmStart.logLikelihood, coldStart.logLikelihood);
    EXPECT_LT(warmStart.gap, coldStart.gap);
    EXPECT_LE(warm.iterations, cold.iterations);

    // All mass on the first atom leaves most classes at probability 0.
    std::vector<double> bad(static_cast<size_t>(replicate.AtomCount()), 0.0);
    bad[0] = 1.0;
    const NewtonResult fallback = SolveMixture(replicate, settings, {}, bad.data());
    EXPECT_EQ(cold.logLikelihood, fallback.logLikelihood);
    EXPECT_EQ(cold.iterations, fallback.iterations);
}
