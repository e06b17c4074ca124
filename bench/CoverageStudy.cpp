// The coverage of the pointwise intervals, one cell of the study:
//
//   tilmar_coverage_study DESIGN K N SAMPLES B SEED THREADS METHODS
//
// DESIGN is one of StudySamples.h's (current-status, mixed-case, exact,
// grid, month, mixture); the law is StudyLaw(K). Each of SAMPLES seeded
// samples of N rows is fitted, then given its 95% intervals by each method of
// the comma-separated METHODS (names as tilmar-exact's --interval takes
// them), with B replicates per size. For each cause and each quartile time of
// its true F_k (where F_k reaches 25/50/75% of its limit; on a grid design
// the grid time nearest to it, where the estimate is identified) the interval
// there either holds the true value or not. Samples run in parallel on
// THREADS threads, one thread per sample; the output does not depend on
// THREADS. Writes CSV on standard output:
//
//   design,causes,n,method,cause,quartile,time,truth,covered,samples,left_out,
//   mean_width,mean_rate,sd_rate,mean_m,mean_estimate,sd_estimate,above
//
// (the estimate at a time is the low end of its range there; `above`: the
// samples whose interval lies below the truth, the misses on the low side).

#include "bench/StudySamples.h"
#include "exact/Resampling.h"
#include "tilmar/Bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    Inspection inspection = Inspection::CurrentStatus;
    if (argc != 9 || !InspectionFromName(argv[1], inspection)) {
        std::fprintf(stderr, "usage: %s DESIGN K N SAMPLES B SEED THREADS METHOD,...\n", argv[0]);
        return 1;
    }
    const int K = std::atoi(argv[2]);
    const int n = std::atoi(argv[3]);
    const int samples = std::atoi(argv[4]);
    const int B = std::atoi(argv[5]);
    const std::uint64_t seed = std::strtoull(argv[6], nullptr, 10);
    const int threads = std::atoi(argv[7]);
    std::vector<tilmar::IntervalMethod> methods;
    for (std::string list = argv[8]; !list.empty();) {
        const size_t comma = std::min(list.find(','), list.size());
        tilmar::IntervalMethod method;
        if (!tilmar::IntervalMethodFromName(list.substr(0, comma), method)) {
            std::fprintf(stderr, "%s: no interval method %s\n", argv[0], list.substr(0, comma).c_str());
            return 1;
        }
        methods.push_back(method);
        list.erase(0, comma == list.size() ? comma : comma + 1);
    }

    const IncidenceLaw law = StudyLaw(K);
    const double quartiles[3] = {0.25, 0.5, 0.75};
    const double step = GridStep(inspection);
    std::vector<double> times;
    for (int k = 0; k < K; ++k) {
        for (double q : quartiles) {
            double t = law.QuantileTime(k, q);
            if (step > 0)
                t = std::max(1.0, std::round(t / step)) * step;
            times.push_back(t);
        }
    }
    const size_t S = methods.size(), T = times.size();
    // Per sample, method and (cause, quartile): covered, width; per sample
    // and method: replicates left out, the rate and m.
    std::vector<char> covered(static_cast<size_t>(samples) * S * T, 0), above(covered.size(), 0);
    std::vector<double> width(covered.size(), 0.0), estimate(covered.size(), 0.0);
    std::vector<int> leftOut(static_cast<size_t>(samples) * S, 0);
    std::vector<double> rate(leftOut.size(), 0.0), m(leftOut.size(), 0.0);

    tilmar::RunJobs(
        samples, threads,
        [&](int s) {
            tilmar::Observations data;
            StudyRandom random(tilmar::MixBits(seed ^ tilmar::MixBits(static_cast<std::uint64_t>(s) + 1)));
            AppendSample(data, law, inspection, n, random);
            const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
            const tilmar::Fit fit = tilmar::EstimateReduced(sample);
            for (size_t i = 0; i < S; ++i) {
                tilmar::BootstrapSettings settings;
                settings.method = methods[i];
                settings.replicates = B;
                settings.seed = seed + static_cast<std::uint64_t>(s);
                settings.threads = 1;
                settings.times = times;
                const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings);
                leftOut[static_cast<size_t>(s) * S + i] = bands.leftOut;
                rate[static_cast<size_t>(s) * S + i] = bands.rate;
                m[static_cast<size_t>(s) * S + i] = static_cast<double>(bands.m);
                for (size_t t = 0; t < T; ++t) {
                    const int k = static_cast<int>(t / 3);
                    const tilmar::Interval& interval = bands.atTimes[static_cast<size_t>(k)][t];
                    const double truth = law.Incidence(k, times[t]);
                    const size_t at = (static_cast<size_t>(s) * S + i) * T + t;
                    covered[at] = interval.lower <= truth && truth <= interval.upper;
                    above[at] = truth > interval.upper;
                    width[at] = interval.upper - interval.lower;
                    estimate[at] = bands.cifLow[static_cast<size_t>(k)][t];
                }
            }
        },
        {});

    for (size_t i = 0; i < S; ++i) {
        int left = 0;
        double rateSum = 0.0, rateSquares = 0.0, mSum = 0.0;
        for (int s = 0; s < samples; ++s) {
            const size_t at = static_cast<size_t>(s) * S + i;
            left += leftOut[at];
            rateSum += rate[at];
            rateSquares += rate[at] * rate[at];
            mSum += m[at];
        }
        const double meanRate = rateSum / samples;
        const double sdRate = samples > 1 ? std::sqrt(std::max(0.0, (rateSquares - samples * meanRate * meanRate) /
                                                                       (samples - 1)))
                                          : 0.0;
        for (size_t t = 0; t < T; ++t) {
            int hits = 0, high = 0;
            double sum = 0.0, estimateSum = 0.0, estimateSquares = 0.0;
            for (int s = 0; s < samples; ++s) {
                const size_t at = (static_cast<size_t>(s) * S + i) * T + t;
                hits += covered[at];
                high += above[at];
                sum += width[at];
                estimateSum += estimate[at];
                estimateSquares += estimate[at] * estimate[at];
            }
            const double meanEstimate = estimateSum / samples;
            const double sdEstimate =
                samples > 1 ? std::sqrt(std::max(0.0, (estimateSquares - samples * meanEstimate * meanEstimate) /
                                                          (samples - 1)))
                            : 0.0;
            const int k = static_cast<int>(t / 3);
            std::printf("%s,%d,%d,%s,%d,%.2f,%.6g,%.6g,%d,%d,%d,%.6g,%.4f,%.4f,%.1f,%.6g,%.6g,%d\n", InspectionName(inspection), K,
                        n, tilmar::IntervalMethodName(methods[i]), k + 1, quartiles[t % 3], times[t],
                        law.Incidence(k, times[t]), hits, samples, left, sum / samples, meanRate, sdRate,
                        mSum / samples, meanEstimate, sdEstimate, high);
        }
    }
    return 0;
}
