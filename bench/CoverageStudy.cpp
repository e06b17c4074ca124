// The coverage of the pointwise bootstrap intervals, one cell of the study:
//
//   tilmar_coverage_study INSPECTION K N SAMPLES B SEED THREADS
//
// INSPECTION is current-status or mixed-case; the law is StudyLaw(K) (see
// StudySamples.h). Each of SAMPLES seeded samples of N rows is fitted, then
// bootstrapped with B replicates under each scheme: n out of n, and m out of
// n for m = round(N^0.6), round(N^0.7), round(N^0.8) and N/2. For each cause
// and each quartile time of its true F_k (where F_k reaches 25/50/75% of its
// limit) the 95% interval there either holds the true value or not. Samples
// run in parallel on THREADS threads, one thread per sample; the output does
// not depend on THREADS. Writes CSV on standard output:
//
//   inspection,causes,n,scheme,m,cause,quartile,time,truth,covered,samples,left_out,mean_width

#include "bench/StudySamples.h"
#include "exact/Resampling.h"
#include "tilmar/Bootstrap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Scheme {
    std::string name;
    tilmar::BootstrapScheme scheme;
    std::size_t m;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s current-status|mixed-case K N SAMPLES B SEED THREADS\n", argv[0]);
        return 1;
    }
    const Inspection inspection =
        std::strcmp(argv[1], "current-status") == 0 ? Inspection::CurrentStatus : Inspection::MixedCase;
    const int K = std::atoi(argv[2]);
    const int n = std::atoi(argv[3]);
    const int samples = std::atoi(argv[4]);
    const int B = std::atoi(argv[5]);
    const std::uint64_t seed = std::strtoull(argv[6], nullptr, 10);
    const int threads = std::atoi(argv[7]);

    const IncidenceLaw law = StudyLaw(K);
    const double quartiles[3] = {0.25, 0.5, 0.75};
    std::vector<double> times;
    for (int k = 0; k < K; ++k)
        for (double q : quartiles)
            times.push_back(law.QuantileTime(k, q));
    const double N = static_cast<double>(n);
    const std::vector<Scheme> schemes = {
        {"n", tilmar::BootstrapScheme::NOutOfN, static_cast<std::size_t>(n)},
        {"m=n^0.6", tilmar::BootstrapScheme::MOutOfN, static_cast<std::size_t>(std::round(std::pow(N, 0.6)))},
        {"m=n^0.7", tilmar::BootstrapScheme::MOutOfN, static_cast<std::size_t>(std::round(std::pow(N, 0.7)))},
        {"m=n^0.8", tilmar::BootstrapScheme::MOutOfN, static_cast<std::size_t>(std::round(std::pow(N, 0.8)))},
        {"m=n/2", tilmar::BootstrapScheme::MOutOfN, static_cast<std::size_t>(n / 2)},
    };
    const size_t S = schemes.size(), T = times.size();
    // Per sample, scheme and (cause, quartile): covered, width; per sample
    // and scheme: replicates left out.
    std::vector<char> covered(static_cast<size_t>(samples) * S * T, 0);
    std::vector<double> width(covered.size(), 0.0);
    std::vector<int> leftOut(static_cast<size_t>(samples) * S, 0);

    tilmar::RunJobs(
        samples, threads,
        [&](int s) {
            tilmar::Observations data;
            CStudyRandom random(tilmar::MixBits(seed ^ tilmar::MixBits(static_cast<std::uint64_t>(s) + 1)));
            AppendSample(data, law, inspection, n, random);
            const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
            const tilmar::Fit fit = tilmar::EstimateReduced(sample);
            for (size_t i = 0; i < S; ++i) {
                tilmar::BootstrapSettings settings;
                settings.replicates = B;
                settings.scheme = schemes[i].scheme;
                settings.m = schemes[i].m;
                settings.seed = seed + static_cast<std::uint64_t>(s);
                settings.threads = 1;
                settings.times = times;
                const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings);
                leftOut[static_cast<size_t>(s) * S + i] = bands.leftOut;
                for (int k = 0; k < K; ++k) {
                    for (int q = 0; q < 3; ++q) {
                        const size_t t = static_cast<size_t>(k) * 3 + static_cast<size_t>(q);
                        const tilmar::Interval& interval = bands.atTimes[static_cast<size_t>(k)][t];
                        const double truth = law.Incidence(k, times[t]);
                        const size_t at = (static_cast<size_t>(s) * S + i) * T + static_cast<size_t>(k) * 3 +
                                          static_cast<size_t>(q);
                        covered[at] = interval.lower <= truth && truth <= interval.upper;
                        width[at] = interval.upper - interval.lower;
                    }
                }
            }
        },
        {});

    for (size_t i = 0; i < S; ++i) {
        int left = 0;
        for (int s = 0; s < samples; ++s)
            left += leftOut[static_cast<size_t>(s) * S + i];
        for (int k = 0; k < K; ++k) {
            for (int q = 0; q < 3; ++q) {
                const size_t t = static_cast<size_t>(k) * 3 + static_cast<size_t>(q);
                int hits = 0;
                double sum = 0.0;
                for (int s = 0; s < samples; ++s) {
                    const size_t at = (static_cast<size_t>(s) * S + i) * T + t;
                    hits += covered[at];
                    sum += width[at];
                }
                std::printf("%s,%d,%d,%s,%zu,%d,%.2f,%.6g,%.6g,%d,%d,%d,%.6g\n", InspectionName(inspection), K, n,
                            schemes[i].name.c_str(), schemes[i].m, k + 1, quartiles[q], times[t],
                            law.Incidence(k, times[t]), hits, samples, left, sum / samples);
            }
        }
    }
    return 0;
}
