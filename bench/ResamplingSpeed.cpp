// The bootstrap and the permutation test beside one certified estimate of
// the same sample, in one run, as ratios:
//
//   bootstrap:   200 replicates (each scheme) at 10^5 records, K = 3, mixed
//                case, 8 threads, over one EstimateReduced of the sample;
//   permutation: 999 permutations of the likelihood-ratio test at 10^4
//                records, K = 2, two groups, 8 threads, over one certified
//                pooled estimate (EstimateReduced
//                of the pooled sample at the comparison's tolerance).
//
// The n out of n bootstrap and the permutations are also timed from warm
// starts (BootstrapSettings::warmStart, CompareSettings::warmStart).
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
        CStudyRandom random(100001);
        AppendSample(data, StudyLaw(3), Inspection::MixedCase, 100000, random);
        const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
        tilmar::Fit fit;
        const double estimate = Seconds([&] { fit = tilmar::EstimateReduced(sample); }, repeats);
        std::printf("bootstrap sample: %zu records, %zu classes, %zu grid times, %d iterations\n", fit.records,
                    fit.classes, fit.grid, fit.iterations);
        std::printf("  one certified estimate            %8.3f s\n", estimate);
        for (const tilmar::BootstrapScheme scheme : {tilmar::BootstrapScheme::NOutOfN, tilmar::BootstrapScheme::MOutOfN}) {
            tilmar::BootstrapSettings settings;
            settings.replicates = 200;
            settings.scheme = scheme;
            settings.threads = threads;
            tilmar::Bands bands;
            const double boot = Seconds([&] { bands = tilmar::BootstrapIncidence(sample, fit, settings); }, repeats);
            std::printf("  200 replicates, scheme %s (m %zu)  %8.3f s  ratio %.2f  left out %d\n",
                        tilmar::SchemeName(scheme), bands.m, boot, boot / estimate, bands.leftOut);
            settings.warmStart = true;
            const double warm = Seconds([&] { bands = tilmar::BootstrapIncidence(sample, fit, settings); }, repeats);
            std::printf("    the same from warm starts           %8.3f s  ratio %.2f  left out %d\n", warm,
                        warm / estimate, bands.leftOut);
        }
    }
    {
        tilmar::Observations data;
        data.groupNames = {"a", "b"};
        CStudyRandom random(10001);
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
    }
    return 0;
}
