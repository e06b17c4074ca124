// Properties of the estimate on seeded random samples, solved in-process at
// the program's defaults: what every estimate must satisfy, and two changes
// of the sample that must not change the text at all.

#include "model/CCRICsolver.h"
#include "tests/model/LoadedModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

struct Solved {
    std::string output;                      // tables report and solution listing
    std::vector<std::vector<double>> values; // the estimate, cause by cause
    bool needLagrangian;
    double phiStart;
    double phiEnd;
};

Solved Solve(const std::vector<SampleRecord>& sample, int K)
{
    CCRICsolver solver;
    std::ostringstream output;
    solver.fOutput = &output;
    CerrCapture quiet;
    solver.SetSample(sample.data(), static_cast<int>(sample.size()), K);
    DistHolder start(solver);
    solver.StartDistribution(start.Get());
    DistHolder dist(solver);
    solver.Solve(dist.Get());

    Solved s;
    s.output = output.str();
    for (int k = 0; k < solver.fDistCount; ++k)
        s.values.emplace_back(dist.Get()[k], dist.Get()[k] + solver.fDistSize[k]);
    s.needLagrangian = solver.fNeedLagrangian;
    s.phiStart = solver.Phi(start.Get());
    s.phiEnd = solver.Phi(dist.Get());
    return s;
}

// The solution listing: the output from the line of the first "solution{".
std::string Listing(const std::string& output)
{
    const size_t at = output.find("solution{");
    return at == std::string::npos ? std::string() : output.substr(output.rfind('\n', at) + 1);
}

// Up to 50 records of K causes: left-only, right-only and interval records,
// with integer times full of ties or with times that rarely tie, zeros of
// both signs among them, and flags of any sign size. Half the samples get a
// left-only record at the last time, which bounds the total by 1.
std::vector<SampleRecord> RandomSample(std::mt19937_64& rng, int K)
{
    const bool ties = rng() % 2 == 0;
    auto time = [&] {
        const double t = ties ? static_cast<double>(rng() % 8) : static_cast<double>(rng() % 100000) / 997;
        return t == 0 && rng() % 2 == 0 ? -0.0 : t;
    };
    auto present = [&] { return static_cast<int>(rng() % 3); };
    auto absent = [&] { return -1 - static_cast<int>(rng() % 3); };
    auto cause = [&] { return 1 + static_cast<int>(rng() % static_cast<unsigned>(K)); };

    std::vector<SampleRecord> sample;
    const int N = 1 + static_cast<int>(rng() % 50);
    double last = 0;
    for (int i = 0; i < N; ++i) {
        SampleRecord r{time(), time(), present(), cause()};
        switch (rng() % 3) {
        case 0:
            r.cause = absent();
            break;
        case 1:
            r.leftFlag = absent();
            break;
        default:
            while (r.leftTime == r.rightTime)
                r.rightTime = time();
            if (r.leftTime > r.rightTime)
                std::swap(r.leftTime, r.rightTime);
        }
        last = std::max({last, r.leftTime, r.rightTime});
        sample.push_back(r);
    }
    if (rng() % 2 == 0)
        sample.push_back({last, 0, 0, -1});
    return sample;
}

TEST(Properties, RandomSamples)
{
    std::mt19937_64 rng(20240611);
    int bounded = 0;
    for (int n = 0; n < 400; ++n) {
        const int K = 1 + static_cast<int>(rng() % 3);
        std::vector<SampleRecord> sample = RandomSample(rng, K);
        const Solved s = Solve(sample, K);
        const std::string where = "sample " + std::to_string(n);
        ASSERT_FALSE(Listing(s.output).empty()) << where;

        double total = 0;
        for (const std::vector<double>& values : s.values) {
            for (size_t j = 0; j < values.size(); ++j) {
                EXPECT_GE(values[j], 0) << where;
                if (j > 0) {
                    EXPECT_LE(values[j - 1], values[j]) << where << " position " << j;
                }
            }
            if (!values.empty())
                total += values.back();
        }
        // Exactly, not only up to rounding. A step stops short of the bound
        // of the total by at least 2^-14 of the room that was left (the last
        // midpoint of the bisection is below maxAlpha), which dwarfs the few
        // roundings in the K last values and their sum unless the total had
        // already come within about K 2^-38 of 1. The left-only class at the
        // last time contributes -log(1 - total) to Phi and keeps every
        // iterate far from there.
        if (!s.needLagrangian) {
            ++bounded;
            EXPECT_LE(total, 1.0) << where;
        }
        EXPECT_LE(s.phiEnd, s.phiStart) << where;

        // The order of the records carries no meaning.
        std::vector<SampleRecord> shuffled = sample;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        EXPECT_EQ(Solve(shuffled, K).output, s.output) << where;

        // Every record twice: every count, every term of Phi, the gradient,
        // the Hessian diagonal and the tolerance doubles exactly, so each
        // proposal, step and decision is the same and so is every digit.
        std::vector<SampleRecord> twice = sample;
        twice.insert(twice.end(), sample.begin(), sample.end());
        EXPECT_EQ(Listing(Solve(twice, K).output), Listing(s.output)) << where;
    }
    // Both kinds of total took part.
    EXPECT_GT(bounded, 100);
    EXPECT_LT(bounded, 300);
}

} // namespace
