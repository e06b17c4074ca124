// For one cause and current-status data (each subject inspected once: the
// event had happened by the inspection time, or not yet) the maximum-
// likelihood estimate is known in closed form: the isotonic regression of the
// event indicators ordered by inspection time. The solver must reach it.

#include "LoadedModel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

// Weighted pool-adjacent-violators on the event fractions per time.
std::vector<double> IsotonicRegression(const std::vector<double>& events,
                                       const std::vector<double>& weights)
{
    struct Block {
        double value, weight;
        size_t length;
    };
    std::vector<Block> blocks;
    for (size_t i = 0; i < events.size(); ++i) {
        blocks.push_back({events[i] / weights[i], weights[i], 1});
        while (blocks.size() > 1 && blocks[blocks.size() - 2].value >= blocks.back().value) {
            Block last = blocks.back();
            blocks.pop_back();
            Block& previous = blocks.back();
            previous.value = (previous.value * previous.weight + last.value * last.weight) /
                             (previous.weight + last.weight);
            previous.weight += last.weight;
            previous.length += last.length;
        }
    }
    std::vector<double> fit;
    for (const Block& b : blocks)
        fit.insert(fit.end(), b.length, b.value);
    return fit;
}

} // namespace

TEST(CurrentStatus, SolverReachesTheIsotonicRegression)
{
    std::mt19937 random(20261222);
    for (int round = 0; round < 6; ++round) {
        // Inspection days 1..12; the chance of an event by day t rises with t.
        std::vector<SampleRecord> sample;
        std::map<double, std::pair<double, double>> perTime; // time -> (events, subjects)
        for (int i = 0; i < 80; ++i) {
            const double t = 1 + static_cast<int>(random() % 12);
            const bool event = (random() % 1000) < 1000 * (0.05 + 0.06 * t);
            sample.push_back(event ? RightOnly(t, 1) : LeftOnly(t));
            perTime[t].first += event;
            perTime[t].second += 1;
        }
        // The last inspection time is always event-free for one subject, so
        // the total stays bounded by 1 in half of the rounds and free (with
        // its Lagrange term) in the other half.
        if (round % 2 == 0) {
            sample.push_back(LeftOnly(12));
            perTime[12].second += 1;
        }
        std::vector<double> events, weights;
        for (const auto& [time, counts] : perTime) {
            events.push_back(counts.first);
            weights.push_back(counts.second);
        }
        const std::vector<double> expected = IsotonicRegression(events, weights);

        LoadedModel model(sample, 1, false);
        model.solver.fAccuracy = 1e-12;
        model.solver.fTolerance = 1e-12 * static_cast<double>(sample.size());
        model.solver.fMaxIterations = 20000;
        DistHolder dist(model.solver);
        {
            CerrCapture quiet;
            model.solver.Solve(dist.Get());
        }
        ASSERT_EQ(model.solver.fDistSize[0], static_cast<int>(expected.size()));
        for (size_t j = 0; j < expected.size(); ++j)
            EXPECT_NEAR(dist.Get()[0][j], expected[j], 1e-6) << "round " << round << " time " << j;
    }
}
