#include "exact/ActiveSetNewton.h"

#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <map>
#include <random>

using namespace tilmar;

namespace {

NewtonResult Solve(const tilmar::ReducedSample& tables, double tolerance = 1e-10)
{
    MixtureProblem problem(tables);
    NewtonSettings settings;
    settings.gapTolerance = tolerance;
    return SolveMixture(problem, settings);
}

// Checks the optimality conditions at the returned masses from scratch, with
// atoms and incidences built from their definitions: masses non-negative
// summing to 1, every D_j <= N (1 + tol), D_j = N on the support; and the
// log-likelihood reported is that of the masses.
void ExpectCertified(const tilmar::ReducedSample& tables, const NewtonResult& result, double tol)
{
    std::vector<Atom> atoms = AtomsByDefinition(tables);
    std::vector<std::vector<char>> a = IncidenceByDefinition(tables, atoms);
    std::vector<double> count = ClassCounts(tables);
    ASSERT_EQ(atoms.size(), result.mass.size());
    double n = 0.0, total = 0.0, logLikelihood = 0.0;
    for (double m : result.mass) {
        EXPECT_GE(m, 0.0);
        total += m;
    }
    EXPECT_NEAR(1.0, total, 1e-12);
    std::vector<double> prob(a.size(), 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < atoms.size(); ++j) {
            prob[i] += a[i][j] * result.mass[j];
        }
        n += count[i];
        logLikelihood += count[i] * std::log(prob[i]);
    }
    EXPECT_NEAR(logLikelihood, result.logLikelihood, 1e-11 * std::max(1.0, std::fabs(logLikelihood)));
    for (size_t j = 0; j < atoms.size(); ++j) {
        double d = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            d += a[i][j] * count[i] / prob[i];
        }
        EXPECT_LE(d, n * (1.0 + tol)) << "atom " << j;
        if (result.mass[j] > 0.0) {
            EXPECT_NEAR(n, d, n * tol) << "support atom " << j;
        }
    }
}

// Weighted pool-adjacent-violators: the non-decreasing fit to values y with
// weights w closest in weighted squares.
std::vector<double> PoolAdjacentViolators(const std::vector<double>& y, const std::vector<double>& w)
{
    std::vector<double> value, weight;
    std::vector<int> size;
    for (size_t i = 0; i < y.size(); ++i) {
        value.push_back(y[i]);
        weight.push_back(w[i]);
        size.push_back(1);
        while (value.size() > 1 && value[value.size() - 2] > value.back()) {
            double wSum = weight[weight.size() - 2] + weight.back();
            double v = (value[value.size() - 2] * weight[weight.size() - 2] + value.back() * weight.back()) / wSum;
            int s = size[size.size() - 2] + size.back();
            value.pop_back();
            weight.pop_back();
            size.pop_back();
            value.back() = v;
            weight.back() = wSum;
            size.back() = s;
        }
    }
    std::vector<double> fit;
    for (size_t b = 0; b < value.size(); ++b) {
        fit.insert(fit.end(), size[b], value[b]);
    }
    return fit;
}

// Uniform intervals of widths up to 20 on [0, 100], six-decimal times, causes
// 1 to 3 at random.
std::vector<SampleRecord> HeavyOverlapSample(int records, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto sixDecimals = [](double t) { return std::round(t * 1e6) / 1e6; };
    std::vector<SampleRecord> sample;
    for (int i = 0; i < records; ++i) {
        const double width = 1e-6 + unit(random) * (20.0 - 1e-6);
        const double left = unit(random) * (100.0 - width);
        const int cause = 1 + static_cast<int>(unit(random) * 3.0);
        sample.push_back({sixDecimals(left), sixDecimals(left + width), 0, cause});
    }
    return sample;
}

} // namespace

TEST(ActiveSetNewton, CurrentStatusEstimateIsTheIsotonicRegressionOfTheIndicators)
{
    for (unsigned seed : {11u, 12u, 13u}) {
        // Each subject inspected once at a day 1..30: event by then (cause 1)
        // with probability rising in the day, else event-free.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> day(1, 30);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<SampleRecord> sample;
        std::map<int, std::pair<double, double>> byDay; // events, subjects
        for (int i = 0; i < 300; ++i) {
            int t = day(random);
            bool event = uniform(random) < 0.1 + 0.025 * t;
            sample.push_back(event ? SampleRecord{0, double(t), -1, 1} : SampleRecord{double(t), 0, 0, -1});
            byDay[t].first += event ? 1 : 0;
            byDay[t].second += 1;
        }
        std::vector<double> y, w;
        for (auto& [t, ew] : byDay) {
            y.push_back(ew.first / ew.second);
            w.push_back(ew.second);
        }
        std::vector<double> fit = PoolAdjacentViolators(y, w);
        double expectedLog = 0.0;
        size_t k = 0;
        for (auto& [t, ew] : byDay) {
            if (ew.first > 0) {
                expectedLog += ew.first * std::log(fit[k]);
            }
            if (ew.second > ew.first) {
                expectedLog += (ew.second - ew.first) * std::log(1.0 - fit[k]);
            }
            ++k;
        }

        tilmar::ReducedSample tables = Reduce(sample, 1);
        MixtureProblem problem(tables);
        NewtonResult result = SolveMixture(problem, NewtonSettings{});
        ASSERT_EQ(NewtonOutcome::Converged, result.outcome);
        EXPECT_NEAR(expectedLog, result.logLikelihood, 1e-10 * std::fabs(expectedLog));
        std::vector<std::vector<double>> values = SupportValues(problem, tables, result.mass);
        // Every day is a grid time and in the support of the one cause.
        ASSERT_EQ(fit.size(), values[0].size());
        for (size_t i = 0; i < fit.size(); ++i) {
            EXPECT_NEAR(fit[i], values[0][i], 1e-8) << "seed " << seed << " day index " << i;
        }
    }
}

TEST(ActiveSetNewton, SeveralCausesMeetTheCertificateFromScratch)
{
    struct Case {
        unsigned seed;
        int N, K, grid;
    };
    for (const Case& s : {Case{21, 60, 2, 8}, Case{22, 150, 3, 12}, Case{23, 40, 3, 30},
                          Case{24, 200, 2, 5}, Case{25, 90, 4, 15}}) {
        tilmar::ReducedSample tables = Reduce(RandomSample(s.seed, s.N, s.K, s.grid), s.K);
        NewtonResult result = Solve(tables);
        ASSERT_EQ(NewtonOutcome::Converged, result.outcome) << "seed " << s.seed;
        EXPECT_LE(result.gap, 1e-10 * std::fabs(result.logLikelihood));
        ExpectCertified(tables, result, 1e-8);
    }
}

TEST(ActiveSetNewton, DegenerateSamples)
{
    struct Case {
        const char* name;
        std::vector<SampleRecord> sample;
        int K;
        double logLikelihood;
    };
    const Case cases[] = {
        {"one interval record", {{1, 2, 0, 1}}, 1, 0.0},
        {"one right-only record", {{0, 2, -1, 2}}, 2, 0.0},
        {"one left-only record", {{3, 0, 0, -1}}, 2, 0.0},
        {"all left-only", {{3, 0, 0, -1}, {1, 0, 0, -1}, {3, 0, 0, -1}}, 2, 0.0},
        {"identical records", {{1, 4, 0, 1}, {1, 4, 0, 1}, {1, 4, 0, 1}, {1, 4, 0, 1}}, 1, 0.0},
        // Cause 2 has no events; two event-free and two cause-1 records at
        // time 2: F_1(2) = 1/2.
        {"a cause with no events", {{2, 0, 0, -1}, {0, 2, -1, 1}, {2, 0, 0, -1}, {0, 2, -1, 1}}, 2,
         4 * std::log(0.5)},
        {"no causes", {{1, 0, 0, -1}, {2, 0, 0, -1}}, 0, 0.0},
        {"empty sample", {}, 1, 0.0},
    };
    for (const Case& c : cases) {
        tilmar::ReducedSample tables = Reduce(c.sample, c.K);
        MixtureProblem problem(tables);
        NewtonResult result = SolveMixture(problem, NewtonSettings{});
        EXPECT_EQ(NewtonOutcome::Converged, result.outcome) << c.name;
        EXPECT_NEAR(c.logLikelihood, result.logLikelihood, 1e-12) << c.name;
        if (!c.sample.empty()) {
            ExpectCertified(tables, result, 1e-10);
        }
        std::vector<std::vector<double>> values = SupportValues(problem, tables, result.mass);
        for (int k = 0; k < c.K; ++k) {
            for (size_t i = 1; i < values[k].size(); ++i) {
                EXPECT_LE(values[k][i - 1], values[k][i]) << c.name;
            }
        }
    }
}

TEST(ActiveSetNewton, BreastCosmesisReachesItsKnownMaximum)
{
    int K = 0;
    std::vector<SampleRecord> sample =
        ReadSampleFile(std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt", K);
    ASSERT_EQ(94u, sample.size());
    NewtonResult result = Solve(Reduce(sample, K));
    ASSERT_EQ(NewtonOutcome::Converged, result.outcome);
    EXPECT_NEAR(-136.988115982833, result.logLikelihood, 1e-12 * 136.988115982833);
    EXPECT_LE(result.iterations, 30);
}

TEST(ActiveSetNewton, IterationLimitEndsTheRunWithItsGap)
{
    tilmar::ReducedSample tables = Reduce(RandomSample(31, 300, 3, 20), 3);
    MixtureProblem problem(tables);
    NewtonSettings settings;
    settings.maxIterations = 1;
    std::vector<NewtonIteration> seen;
    NewtonResult result = SolveMixture(problem, settings, [&](const NewtonIteration& it) { seen.push_back(it); });
    EXPECT_EQ(NewtonOutcome::IterationLimit, result.outcome);
    EXPECT_EQ(1, result.iterations);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(0, seen[0].iteration);
    EXPECT_EQ(1, seen[1].iteration);
    EXPECT_GT(seen[0].gap, seen[1].gap);
    EXPECT_LT(seen[0].logLikelihood, seen[1].logLikelihood);
    EXPECT_EQ(result.gap, seen[1].gap);
}

// Every Newton system solved densely, or every one by conjugate gradients on
// the Hessian's terms: the same maximum and the same class probabilities.
TEST(ActiveSetNewton, ConjugateGradientsReachTheDenseSolversMaximum)
{
    struct Case {
        std::string name;
        std::vector<SampleRecord> sample;
        int K;
    };
    std::vector<Case> cases;
    for (const char* file : {"breast-cosmesis", "current-status-2causes", "mixed-case-3causes"}) {
        int K = 0;
        std::vector<SampleRecord> sample =
            ReadSampleFile(std::string(TILMAR_SOURCE_DIR) + "/examples/" + file + ".txt", K);
        cases.push_back({file, sample, K});
    }
    cases.push_back({"one cause, 60 times", RandomSample(51, 3000, 1, 60), 1});
    cases.push_back({"three causes, 200 times", RandomSample(52, 4000, 3, 200), 3});
    cases.push_back({"five causes, 400 times", RandomSample(53, 6000, 5, 400), 5});
    for (const Case& c : cases) {
        MixtureProblem problem(Reduce(c.sample, c.K));
        // A gap tolerance well below the default, so that the two stop
        // where their class probabilities agree to 1e-9 also on samples
        // whose log-likelihood is below their weight, whichever steps they
        // take on the way.
        NewtonSettings dense, products;
        dense.gapTolerance = products.gapTolerance = 1e-12;
        dense.denseLimit = INT_MAX;
        products.denseLimit = 0;
        NewtonResult a = SolveMixture(problem, dense);
        NewtonResult b = SolveMixture(problem, products);
        ASSERT_EQ(NewtonOutcome::Converged, a.outcome) << c.name;
        ASSERT_EQ(NewtonOutcome::Converged, b.outcome) << c.name;
        EXPECT_EQ(0, b.unconvergedSolves) << c.name;
        EXPECT_NEAR(a.logLikelihood, b.logLikelihood, 1e-12 * std::fabs(a.logLikelihood)) << c.name;
        std::vector<double> pa(problem.ClassCount()), pb(problem.ClassCount());
        problem.Probabilities(a.mass.data(), pa.data());
        problem.Probabilities(b.mass.data(), pb.data());
        for (int i = 0; i < problem.ClassCount(); ++i) {
            EXPECT_NEAR(pa[i], pb[i], 1e-9 * pa[i]) << c.name << " class " << i;
        }
    }
}

// With no tolerance the run goes as far as double precision allows and then
// ends with no progress, a few iterations after the gap stops falling.
TEST(ActiveSetNewton, NoToleranceEndsWithNoProgressSoon)
{
    for (unsigned seed : {61u, 62u}) {
        MixtureProblem problem(Reduce(RandomSample(seed, 5000, 3, 300), 3));
        NewtonSettings settings;
        settings.gapTolerance = 0.0;
        NewtonResult result = SolveMixture(problem, settings);
        EXPECT_EQ(NewtonOutcome::NoProgress, result.outcome) << "seed " << seed;
        EXPECT_LT(result.iterations, 60) << "seed " << seed;
        EXPECT_LE(result.gap, 1e-9 * std::fabs(result.logLikelihood)) << "seed " << seed;
    }
}

// Heavily overlapping intervals: 10^4 uniform intervals of widths up to 20 on
// [0, 100], six-decimal times, three causes; most atoms' intervals overlap
// thousands of others, and a Newton step moves hundreds of atoms onto or off
// their bound. The run meets the certificate, every Newton system is solved,
// and the systems fix many bounds per face: a face per bound was over 1 600
// faces here.
TEST(ActiveSetNewton, HeavyOverlapMeetsTheCertificate)
{
    const tilmar::ReducedSample tables = Reduce(HeavyOverlapSample(10000, 20261224), 3);
    MixtureProblem problem(tables);
    const NewtonResult result = SolveMixture(problem, NewtonSettings{});
    ASSERT_EQ(NewtonOutcome::Converged, result.outcome);
    EXPECT_GT(result.largestSupport, NewtonSettings{}.denseLimit);
    EXPECT_EQ(0, result.unconvergedSolves);
    EXPECT_LT(result.systemFaces, 400);
    ExpectCertified(tables, result, 1e-9);
}

// A problem large enough for the passes and the products to run in chunks on
// threads: the same masses, log-likelihood and gap, bit for bit, on 1, 3 and
// 8 threads.
TEST(ActiveSetNewton, SameBitsForAnyNumberOfThreads)
{
    MixtureProblem problem(Reduce(HeavyOverlapSample(40000, 7), 3));
    ASSERT_GT(problem.ClassCount(), 2 * kClassChunk);
    NewtonSettings settings;
    const NewtonResult one = SolveMixture(problem, settings);
    ASSERT_EQ(NewtonOutcome::Converged, one.outcome);
    for (int threads : {3, 8}) {
        settings.threads = threads;
        const NewtonResult many = SolveMixture(problem, settings);
        EXPECT_EQ(one.iterations, many.iterations) << threads;
        EXPECT_EQ(one.systemProducts, many.systemProducts) << threads;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one.logLikelihood), std::bit_cast<std::uint64_t>(many.logLikelihood))
            << threads;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one.gap), std::bit_cast<std::uint64_t>(many.gap)) << threads;
        EXPECT_TRUE(one.mass == many.mass) << threads;
    }
}
