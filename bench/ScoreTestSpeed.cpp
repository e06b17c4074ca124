// The score tests' 999 permutations beside one certified pooled estimate of
// the same sample, in one run, as ratios: two groups, K = 2, at 10^5 records
// (default) under mixed-case inspection, grid visits and exact times. The
// pooled estimate is EstimateReduced of the pooled sample with the default
// options; the test (CompareGroups) includes its own pooled solve. Runs
// interleave the estimate and the tests; each time is the smallest of
// `repeats`.
//
// Usage: tilmar_bench_score_test [threads] [repeats] [records]

#include "bench/StudySamples.h"
#include "tilmar/Compare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

double Seconds(const std::function<void()>& run)
{
    const auto begin = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - begin).count();
}

// Two groups of n/2 subjects from StudyLaw(2): mixed case as the studies draw
// it; grid: the mixed-case times rounded up to a multiple of 0.25; exact: the
// event time, right-censored at a time uniform on (0, 6).
tilmar::Observations Sample(const std::string& design, int n)
{
    tilmar::Observations data;
    data.groupNames = {"a", "b"};
    StudyRandom random(424242);
    const IncidenceLaw law = StudyLaw(2);
    if (design == "exact") {
        data.causeCount = 2;
        for (int i = 0; i < n; ++i) {
            double u = random.Uniform();
            const int cause = u < 0.4 ? 1 : u < 0.7 ? 2 : 0;
            const double t = cause == 0 ? INFINITY : -std::log1p(-random.Uniform()) / law.rate[cause - 1];
            const double c = 6.0 * random.Uniform();
            data.left.push_back(std::min(t, c));
            data.right.push_back(t <= c ? t : NAN);
            data.cause.push_back(t <= c ? cause : 0);
            data.group.push_back(i % 2);
        }
        return data;
    }
    AppendSample(data, law, Inspection::MixedCase, n / 2, random, 0);
    AppendSample(data, law, Inspection::MixedCase, n - n / 2, random, 1);
    if (design == "grid") {
        for (double& t : data.left)
            t = std::isnan(t) ? t : std::ceil(4 * t) / 4;
        for (double& t : data.right)
            t = std::isnan(t) ? t : std::ceil(4 * t) / 4;
        for (size_t i = 0; i < data.Rows(); ++i)
            if (data.left[i] == data.right[i])
                data.left[i] -= 0.25;
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const int records = argc > 3 ? std::atoi(argv[3]) : 100000;
    std::printf("design,records,classes,estimate_s,logrank_s,logrank_ratio,peto_s,peto_ratio,logrank_p\n");
    for (const std::string design : {"mixed-case", "grid", "exact"}) {
        const tilmar::Observations data = Sample(design, records);
        tilmar::Observations pooledData = data;
        pooledData.group.clear();
        pooledData.groupNames.clear();
        const tilmar::ReducedSample pooled = tilmar::ReduceObservations(pooledData);
        tilmar::CompareSettings settings;
        settings.permutations = 999;
        settings.threads = threads;
        double estimate = 1e300, logrank = 1e300, peto = 1e300;
        tilmar::Fit fit;
        tilmar::Comparison comparison;
        for (int r = 0; r < repeats; ++r) {
            estimate = std::min(estimate, Seconds([&] { fit = tilmar::EstimateReduced(pooled); }));
            settings.statistic = tilmar::CompareStatistic::LogRank;
            logrank = std::min(logrank, Seconds([&] { comparison = tilmar::CompareGroups(data, settings); }));
            settings.statistic = tilmar::CompareStatistic::Peto;
            peto = std::min(peto, Seconds([&] { tilmar::CompareGroups(data, settings); }));
        }
        std::printf("%s,%d,%zu,%.4f,%.4f,%.2f,%.4f,%.2f,%.4g\n", design.c_str(), records, fit.classes, estimate,
                    logrank, logrank / estimate, peto, peto / estimate, comparison.pValue);
        std::fflush(stdout);
    }
    return 0;
}
