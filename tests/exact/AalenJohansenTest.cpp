// The closed-form maximum against the Newton solve from its own start, on
// the samples that have it, and its recognition.

#include "exact/AalenJohansen.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"
#include "exact/Resampling.h"
#include "tilmar/Observations.h"
#include "sample/Reduction.h"
#include "tilmar/Estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

struct Row {
    double left;
    double right;
    int cause;
    double weight = 1.0;
};

tilmar::ReducedSample Reduced(const std::vector<Row>& rows, int K)
{
    tilmar::Observations data;
    data.causeCount = K;
    bool weighted = false;
    for (const Row& row : rows) {
        data.left.push_back(row.left);
        data.right.push_back(row.right);
        data.cause.push_back(row.cause);
        data.weight.push_back(row.weight);
        weighted = weighted || row.weight != 1.0;
    }
    if (!weighted)
        data.weight.clear();
    return tilmar::ReduceObservations(data);
}

// Exact times of causes 1..K on `days` distinct half-days (so that events
// and censorings tie), a share `censored` of them right-censored.
std::vector<Row> ExactOrCensored(unsigned seed, int n, int K, int days, double censored, bool weighted)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> day(1, days), cause(1, K);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        const double t = day(random) * 0.5;
        const double w = weighted ? 0.25 + 2.0 * unit(random) : 1.0;
        if (unit(random) < censored)
            rows.push_back({t, INFINITY, 0, w});
        else
            rows.push_back({t, t, cause(random), w});
    }
    return rows;
}

// Visits at whole months for everyone: each event lies between two
// consecutive visits, each censoring at a visit.
std::vector<Row> CommonVisits(unsigned seed, int n, int K)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> month(1, 12), cause(0, K);
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        const int m = month(random);
        const int c = cause(random);
        if (c == 0)
            rows.push_back({double(m), INFINITY, 0});
        else
            rows.push_back({double(m - 1), double(m), c});
    }
    return rows;
}

NewtonSettings Settings(bool closedForm)
{
    NewtonSettings settings;
    settings.closedForm = closedForm;
    return settings;
}

TEST(AalenJohansen, ClosedFormIsTheNewtonSolvesMaximum)
{
    struct Case {
        std::string name;
        std::vector<Row> rows;
        int K;
    };
    std::vector<Row> lastIsEvent = ExactOrCensored(4, 80, 2, 15, 0.3, false);
    lastIsEvent.push_back({20.0, 20.0, 1});
    std::vector<Row> lastIsCensoring = ExactOrCensored(5, 80, 2, 15, 0.3, false);
    lastIsCensoring.push_back({20.0, INFINITY, 0});
    std::vector<Row> currentStatusFirst = ExactOrCensored(6, 60, 2, 10, 0.3, false);
    currentStatusFirst.push_back({-INFINITY, 0.25, 2}); // before every other time
    const std::vector<Case> cases = {
        {"one cause, ties", ExactOrCensored(1, 200, 1, 20, 0.3, false), 1},
        {"three causes, ties", ExactOrCensored(2, 300, 3, 25, 0.3, false), 3},
        {"weights", ExactOrCensored(3, 200, 2, 20, 0.4, true), 2},
        {"no censoring", ExactOrCensored(7, 150, 3, 40, 0.0, false), 3},
        {"last time an event", lastIsEvent, 2},
        {"last time a censoring", lastIsCensoring, 2},
        {"current status before the first time", currentStatusFirst, 2},
        {"visits common to all", CommonVisits(8, 300, 3), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tilmar::ReducedSample sample = Reduced(c.rows, c.K);
        const MixtureProblem problem(sample);
        const tilmar::AalenJohansen closed(problem);
        ASSERT_TRUE(closed.Applies());
        const NewtonResult newton = SolveMixture(problem, Settings(false));
        const NewtonResult direct = SolveMixture(problem, Settings(true));
        ASSERT_EQ(NewtonOutcome::Converged, newton.outcome);
        ASSERT_EQ(NewtonOutcome::Converged, direct.outcome);
        EXPECT_EQ(0, direct.iterations);
        EXPECT_TRUE(GapMet(direct.gap, direct.logLikelihood, problem.SampleSize(), Settings(true)));
        EXPECT_NEAR(newton.logLikelihood, direct.logLikelihood, 1e-10 * std::fabs(newton.logLikelihood));
        double total = 0.0;
        for (int j = 0; j < problem.AtomCount(); ++j) {
            EXPECT_NEAR(newton.mass[j], closed.Masses()[j], 1e-8) << "atom " << j;
            total += closed.Masses()[j];
        }
        EXPECT_NEAR(1.0, total, 1e-14);
    }
}

TEST(AalenJohansen, OnlySamplesWhoseEventsEachCoverOneAtom)
{
    struct Case {
        std::string name;
        std::vector<Row> rows;
        bool applies;
    };
    const std::vector<Case> cases = {
        {"exact and censored", {{1, 1, 1}, {2, INFINITY, 0}, {3, 3, 1}}, true},
        {"a censoring inside an event's interval", {{1, 3, 1}, {2, INFINITY, 0}, {4, 4, 1}}, true},
        {"an interval over an exact time and a censoring", {{1, 3, 1}, {2, INFINITY, 0}, {1.5, 1.5, 1}, {4, 4, 1}},
         false},
        {"an interval over two atoms", {{0, 2, 1}, {1, 3, 1}, {2.5, 4, 1}, {5, INFINITY, 0}}, false},
        {"current status over two atoms", {{-INFINITY, 1, 1}, {-INFINITY, 2, 1}, {0.5, INFINITY, 0}, {1.5, INFINITY, 0}},
         false},
        {"overlapping intervals on one atom", {{0, 2, 1}, {1, 3, 1}, {5, INFINITY, 0}}, true},
        {"current status on one atom", {{-INFINITY, 1, 1}, {-INFINITY, 2, 1}, {0.5, 0.5, 1}, {3, INFINITY, 0}}, true},
        {"a wide interval around one exact time", {{0, 10, 1}, {5, 5, 1}, {12, INFINITY, 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tilmar::ReducedSample sample = Reduced(c.rows, 1);
        const MixtureProblem problem(sample);
        const tilmar::AalenJohansen closed(problem);
        EXPECT_EQ(c.applies, closed.Applies());
        if (closed.Applies()) {
            const NewtonResult newton = SolveMixture(problem, Settings(false));
            for (int j = 0; j < problem.AtomCount(); ++j)
                EXPECT_NEAR(newton.mass[j], closed.Masses()[j], 1e-8) << "atom " << j;
        }
    }
}

// 5·10^4 distinct six-decimal event times, three causes, no censoring: each
// atom carries 1/n. The Newton solve from its own start spends minutes here.
TEST(AalenJohansen, LargeExactSampleIsCertifiedWithoutSteps)
{
    const int n = 50000;
    std::mt19937_64 random(11);
    std::uniform_int_distribution<long> micro(1, 100000000);
    std::uniform_int_distribution<int> cause(1, 3);
    tilmar::Observations data;
    data.causeCount = 3;
    std::set<long> used;
    while (used.size() < static_cast<size_t>(n))
        used.insert(micro(random));
    for (long t : used) {
        data.left.push_back(static_cast<double>(t) / 1e6);
        data.right.push_back(data.left.back());
        data.cause.push_back(cause(random));
    }
    const tilmar::Fit fit = tilmar::EstimateIncidence(data);
    EXPECT_EQ(tilmar::Outcome::Converged, fit.outcome);
    EXPECT_EQ(0, fit.iterations);
    EXPECT_LE(fit.certifiedGap, 1e-10 * std::fabs(fit.logLikelihood));
    EXPECT_NEAR(-n * std::log(static_cast<double>(n)), fit.logLikelihood, 1e-9 * n);
    size_t atoms = 0;
    for (const tilmar::CauseEstimate& c : fit.causes) {
        atoms += c.atoms.size();
        for (const tilmar::AtomEstimate& atom : c.atoms)
            ASSERT_NEAR(1.0 / n, atom.mass, 1e-15);
    }
    EXPECT_EQ(static_cast<size_t>(n), atoms);
}

// A replicate's counts on the sample's classes (many of them 0): the closed
// form on the sample's atoms gives the replicate's own maximum, as the Newton
// solve finds it on the replicate's compacted sample.
TEST(AalenJohansen, ReplicateCountsOnTheSamplesAtoms)
{
    for (const auto& [rows, K] : {std::pair{ExactOrCensored(31, 200, 3, 30, 0.3, false), 3},
                                  std::pair{CommonVisits(32, 150, 2), 2}}) {
        const tilmar::ReducedSample sample = Reduced(rows, K);
        const MixtureProblem problem(sample);
        const tilmar::AalenJohansen closed(problem);
        ASSERT_TRUE(closed.Applies());
        std::vector<double> weight;
        for (int i = 0; i < problem.ClassCount(); ++i)
            weight.push_back(problem.ClassCountOf(i));
        const tilmar::ClassDraw draw(weight);
        for (std::size_t draws : {std::size_t{200}, std::size_t{40}}) {
            tilmar::ReplicateRandom random(7, draws);
            std::vector<double> counts, mass;
            draw.Draw(draws, random, counts);
            closed.MassesFor(counts.data(), mass);
            const tilmar::ReducedSample part = tilmar::CompactSample(sample, counts, draws);
            const MixtureProblem resampled(part);
            const NewtonResult newton = SolveMixture(resampled, Settings(false));
            ASSERT_EQ(NewtonOutcome::Converged, newton.outcome);
            // Each cause's cumulative incidence at each of the sample's atoms.
            for (int c = 0; c < K; ++c) {
                double own = 0.0;
                int next = resampled.CauseBegin(c);
                double solved = 0.0;
                for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j) {
                    own += mass[j];
                    const double t = tilmar::RightTime(problem, sample.time, j);
                    while (next < resampled.CauseBegin(c + 1) && tilmar::RightTime(resampled, part.time, next) <= t)
                        solved += newton.mass[next++];
                    EXPECT_NEAR(solved, own, 1e-8) << "cause " << c + 1 << " time " << t << " draws " << draws;
                }
            }
        }
    }
}

} // namespace
