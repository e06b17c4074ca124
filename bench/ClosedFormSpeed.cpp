// The closed form's interval beside one estimate, in one process:
//   tilmar_bench_closed_form [RECORDS ...]
// Designs with the closed form: exact event times with 30% right censoring
// (exponential, mean 10) in hundredths and in six decimals, K = 3 and 5; the
// resampling benchmark's exact-time sample (StudyLaw(3), times of 17
// significant digits); and monthly visits that every subject keeps until the
// event or the end (events between consecutive months), K = 3. For each: one
// estimate (reduction and the certified fit, timed apart), the closed-form
// interval at 20 times from the reduced sample (AalenJohansenBands), and the
// default intervals of a fit at its atoms and at 20 times
// (BootstrapIncidence, which takes the closed form there), interleaved, best
// of 7 (of 3 from 10^7 records), and each one's ratio to the estimate and to
// the fit alone (the certified EstimateReduced, as the resampling
// benchmark's "one certified estimate").

#include "bench/StudySamples.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/ClosedForm.h"
#include "tilmar/Estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

tilmar::Observations Sample(long records, double resolution, int causes, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::exponential_distribution<double> time(0.1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> cause(1, causes);
    tilmar::Observations data;
    data.causeCount = causes;
    for (long i = 0; i < records; ++i) {
        const double t = std::max(1.0, std::round(time(random) * resolution)) / resolution;
        const bool censored = unit(random) < 0.3;
        data.left.push_back(t);
        data.right.push_back(censored ? NAN : t);
        data.cause.push_back(censored ? 0 : cause(random));
    }
    return data;
}

// Visits at every month 1, 2, ..., 120 (times in months), an event
// (exponential, mean 30) between the last visit before it and the next, or
// event-free at the last visit before a censoring time uniform on (0, 120).
tilmar::Observations Monthly(long records, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::exponential_distribution<double> time(1.0 / 30);
    std::uniform_real_distribution<double> end(0.0, 120.0);
    std::uniform_int_distribution<int> cause(1, 3);
    tilmar::Observations data;
    data.causeCount = 3;
    for (long i = 0; i < records; ++i) {
        const double t = time(random), c = end(random);
        const double before = std::floor(std::min(t, c));
        const bool event = std::ceil(t) <= std::floor(c);
        data.left.push_back(before);
        data.right.push_back(event ? before + 1 : NAN);
        data.cause.push_back(event ? cause(random) : 0);
    }
    return data;
}

double Seconds(const std::chrono::steady_clock::time_point& from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void Measure(const char* name, const tilmar::Observations& data, long records, const std::vector<double>& times)
{
    tilmar::BootstrapSettings settings;
    settings.times = times;
    double reduce = INFINITY, solve = INFINITY, estimate = INFINITY, interval = INFINITY, bands = INFINITY;
    double sink = 0.0;
    for (int run = 0; run < (records < 10000000 ? 7 : 3); ++run) {
        auto start = std::chrono::steady_clock::now();
        const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
        const double reduced = Seconds(start);
        const tilmar::Fit fit = tilmar::EstimateReduced(sample);
        const double both = Seconds(start);
        reduce = std::min(reduce, reduced);
        solve = std::min(solve, both - reduced);
        estimate = std::min(estimate, both);
        sink += fit.logLikelihood;
        start = std::chrono::steady_clock::now();
        const auto closed = tilmar::AalenJohansenBands(sample, times);
        interval = std::min(interval, Seconds(start));
        sink += closed[0][0].upper;
        start = std::chrono::steady_clock::now();
        const tilmar::Bands intervals = tilmar::BootstrapIncidence(sample, fit, settings);
        bands = std::min(bands, Seconds(start));
        sink += intervals.atoms[0][0].upper;
    }
    std::printf("%-10s %10ld %10.4f %10.4f %12.4f %12.4f %8.3f %8.3f %12.4f %8.3f %8.3f\n", name, records, reduce,
                solve, estimate, interval, interval / estimate, interval / solve, bands, bands / estimate,
                bands / solve);
    if (!std::isfinite(sink))
        std::printf("(not finite)\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> sizes;
    for (int a = 1; a < argc; ++a)
        sizes.push_back(std::atol(argv[a]));
    if (sizes.empty())
        sizes = {100000, 1000000};
    std::vector<double> times;
    for (int t = 1; t <= 20; ++t)
        times.push_back(1.5 * t);
    std::vector<double> studyTimes;
    for (int t = 1; t <= 20; ++t)
        studyTimes.push_back(0.25 * t);
    std::printf("%-10s %10s %10s %10s %12s %12s %8s %8s %12s %8s %8s\n", "times", "records", "reduce s", "fit s",
                "estimate s", "interval s", "ratio", "/fit", "default s", "ratio", "/fit");
    for (const long records : sizes) {
        for (const int causes : {3, 5})
            for (const double resolution : {100.0, 1e6})
                Measure(resolution == 100.0 ? (causes == 3 ? "hundr K3" : "hundr K5") : (causes == 3 ? "micro K3" : "micro K5"),
                        Sample(records, resolution, causes, 20261224), records, times);
        tilmar::Observations data;
        StudyRandom random(100002);
        AppendSample(data, StudyLaw(3), Inspection::Exact, static_cast<int>(records), random);
        Measure("study K3", data, records, studyTimes);
        std::vector<double> months;
        for (int t = 1; t <= 20; ++t)
            months.push_back(6.0 * t - 0.5 * (t % 2));
        Measure("months K3", Monthly(records, 20261225), records, months);
    }
    return 0;
}
