// The bootstrap and the permutation test beside one certified estimate of
// the same sample, in one run, as ratios:
//
//   intervals:   the default intervals (subsampling, 200 replicates at each
//                of two sizes) and m out of n and n out of n (200
//                replicates), each at the atoms and at 20 times, at 10^5
//                records, K = 3, mixed case, 8 threads, over one
//                EstimateReduced of the sample;
//   closed form: the default intervals (the closed form) at the atoms and at
//                20 times, at 10^5 exact times with right censoring, K = 3,
//                and m out of n and n out of n (200 replicates, each the
//                closed form under its counts), over one EstimateReduced of
//                that sample;
//   permutation: 999 permutations of the likelihood-ratio test at 10^4
//                records, K = 2, two groups, 8 threads, over one certified
//                pooled estimate (EstimateReduced
//                of the pooled sample at the comparison's tolerance);
//                and the same with the log-rank and Peto score statistics.
//
// The n out of n bootstrap is also timed from the solver's own starts
// (BootstrapSettings::warmStart false), the permutations from warm ones
// (CompareSettings::warmStart true).
//
// Usage: tilmar_bench_resampling [threads] [repeats]. Each time is the
// smallest of `repeats` runs (default 3).

#include "bench/StudySamples.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

double Seconds(const std::function<void()>& run, int repeats)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - begin).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;

    {
        tilmar::Observations data;
        StudyRandom random(100001);
        AppendSample(data, StudyLaw(3), Inspection::MixedCase, 100000, random);
        const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
        tilmar::Fit fit;
        const double estimate = Seconds([&] { fit = tilmar::EstimateReduced(sample); }, repeats);
        std::printf("bootstrap sample: %zu records, %zu classes, %zu grid times, %d iterations\n", fit.records,
                    fit.classes, fit.grid, fit.iterations);
        std::printf("  one certified estimate            %8.3f s\n", estimate);
        for (const tilmar::IntervalMethod method :
             {tilmar::IntervalMethod::Adaptive, tilmar::IntervalMethod::MOutOfN, tilmar::IntervalMethod::NOutOfN}) {
            tilmar::BootstrapSettings settings;
            settings.method = method;
            settings.threads = threads;
            for (int t = 1; t <= 20; ++t)
                settings.times.push_back(0.25 * t);
            tilmar::Bands bands;
            const double boot = Seconds([&] { bands = tilmar::BootstrapIncidence(sample, fit, settings); }, repeats);
            std::printf("  %s, %s (m %zu, rate %.3f)  %8.3f s  ratio %.2f  left out %d\n",
                        tilmar::IntervalMethodName(method), tilmar::IntervalMethodName(bands.method), bands.m,
                        bands.rate, boot, boot / estimate, bands.leftOut);
            if (method != tilmar::IntervalMethod::NOutOfN)
                continue;
            settings.warmStart = false;
            const double cold = Seconds([&] { bands = tilmar::BootstrapIncidence(sample, fit, settings); }, repeats);
            std::printf("    the same from cold starts           %8.3f s  ratio %.2f  left out %d\n", cold,
                        cold / estimate, bands.leftOut);
        }
    }
    {
        tilmar::Observations data;
        StudyRandom random(100002);
        AppendSample(data, StudyLaw(3), Inspection::Exact, 100000, random);
        const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
        tilmar::Fit fit;
        const double estimate = Seconds([&] { fit = tilmar::EstimateReduced(sample); }, repeats);
        tilmar::BootstrapSettings settings;
        settings.threads = threads;
        for (int t = 1; t <= 20; ++t)
            settings.times.push_back(0.25 * t);
        tilmar::Bands bands;
        const double closed = Seconds([&] { bands = tilmar::BootstrapIncidence(sample, fit, settings); }, repeats);
        std::printf("exact-time sample: %zu records, %zu classes, %zu grid times\n", fit.records, fit.classes,
                    fit.grid);
        std::printf("  one certified estimate            %8.3f s\n", estimate);
        std::printf("  adaptive, %s                %8.3f s  ratio %.2f\n", tilmar::IntervalMethodName(bands.method),
                    closed, closed / estimate);
        for (const tilmar::IntervalMethod method : {tilmar::IntervalMethod::MOutOfN, tilmar::IntervalMethod::NOutOfN}) {
            settings.method = method;
            const double boot = Seconds([&] { bands = tilmar::BootstrapIncidence(sample, fit, settings); }, repeats);
            std::printf("  %s (m %zu)                %8.3f s  ratio %.2f  left out %d\n",
                        tilmar::IntervalMethodName(method), bands.m, boot, boot / estimate, bands.leftOut);
        }
    }
    {
        tilmar::Observations data;
        data.groupNames = {"a", "b"};
        StudyRandom random(10001);
        AppendSample(data, StudyLaw(2), Inspection::MixedCase, 5000, random, 0);
        AppendSample(data, StudyLaw(2), Inspection::MixedCase, 5000, random, 1);
        tilmar::Observations pooledData = data;
        pooledData.group.clear();
        pooledData.groupNames.clear();
        const tilmar::ReducedSample pooled = tilmar::ReduceObservations(pooledData);
        tilmar::CompareSettings settings;
        settings.statistic = tilmar::CompareStatistic::LikelihoodRatio;
        settings.permutations = 999;
        settings.threads = threads;
        tilmar::SolverOptions solve;
        solve.gapTolerance = 1e-12;
        tilmar::Fit fit;
        const double estimate = Seconds([&] { fit = tilmar::EstimateReduced(pooled, solve); }, repeats);
        tilmar::Comparison comparison;
        const double test = Seconds([&] { comparison = tilmar::CompareGroups(data, settings, solve); }, repeats);
        std::printf("permutation sample: %zu records, %zu classes, two groups\n", fit.records, fit.classes);
        std::printf("  one certified pooled estimate     %8.3f s\n", estimate);
        std::printf("  999 permutations                  %8.3f s  ratio %.2f  LR %.6g  p %.4g  left out %d\n", test,
                    test / estimate, comparison.statistic, comparison.pValue, comparison.leftOut);
        settings.warmStart = true;
        const double warm = Seconds([&] { comparison = tilmar::CompareGroups(data, settings, solve); }, repeats);
        std::printf("    the same from warm starts         %8.3f s  ratio %.2f  LR %.6g  p %.4g  left out %d\n", warm,
                    warm / estimate, comparison.statistic, comparison.pValue, comparison.leftOut);
        for (const tilmar::CompareStatistic statistic : {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::Peto}) {
            settings.statistic = statistic;
            const double score = Seconds([&] { comparison = tilmar::CompareGroups(data, settings, solve); }, repeats);
            std::printf("  999 permutations, %-8s         %8.3f s  ratio %.2f  statistic %.6g  p %.4g\n",
                        tilmar::StatisticName(statistic), score, score / estimate, comparison.statistic,
                        comparison.pValue);
        }
    }
    return 0;
}
