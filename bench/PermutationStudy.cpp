// The level and power of the permutation likelihood-ratio test, one cell:
//
//   tilmar_permutation_study INSPECTION N SCENARIO SAMPLES P SEED THREADS
//
// Two groups of N/2 rows each; group 1 from StudyLaw(2) (p = (0.4, 0.3),
// rates (1, 0.5)), group 2 from
//   null   the same law;
//   shift  cause 1 later by 0.5: F_1(t) = 0.4 (1 - exp(-(t - 0.5))), t > 0.5;
//   mix    the cause mix changed, the total kept: p = (0.3, 0.4).
// Each sample is tested with P permutations, and beside it by Pearson's
// chi-squared test (2 df) on the table of groups by observed cause (1, 2,
// none), which ignores the intervals. Samples run in parallel, one thread
// each; the output does not depend on THREADS. Writes one CSV line:
//
//   inspection,n,scenario,samples,permutations,lr_rejected,chisq_rejected,left_out

#include "bench/StudySamples.h"
#include "exact/Resampling.h"
#include "tilmar/Compare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Pearson's statistic on the groups-by-outcome table, and its p-value
// from the chi-squared law with 2 degrees of freedom.
double ChiSquaredPValue(const tilmar::Observations& data)
{
    double table[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (size_t i = 0; i < data.Rows(); ++i)
        table[data.group[i]][data.cause[i]] += 1.0;
    double rows[2] = {0, 0}, columns[3] = {0, 0, 0}, total = 0;
    for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 3; ++c) {
            rows[g] += table[g][c];
            columns[c] += table[g][c];
            total += table[g][c];
        }
    double x = 0;
    for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 3; ++c) {
            const double expected = rows[g] * columns[c] / total;
            if (expected > 0)
                x += (table[g][c] - expected) * (table[g][c] - expected) / expected;
        }
    return std::exp(-x / 2.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s current-status|mixed-case N null|shift|mix SAMPLES P SEED THREADS\n", argv[0]);
        return 1;
    }
    const Inspection inspection =
        std::strcmp(argv[1], "current-status") == 0 ? Inspection::CurrentStatus : Inspection::MixedCase;
    const int n = std::atoi(argv[2]);
    const std::string scenario = argv[3];
    const int samples = std::atoi(argv[4]);
    const int P = std::atoi(argv[5]);
    const std::uint64_t seed = std::strtoull(argv[6], nullptr, 10);
    const int threads = std::atoi(argv[7]);

    const IncidenceLaw first = StudyLaw(2);
    IncidenceLaw second = first;
    if (scenario == "shift")
        second.shift = {0.5, 0.0};
    else if (scenario == "mix")
        second.probability = {0.3, 0.4};

    std::vector<char> lr(static_cast<size_t>(samples), 0), chi(lr.size(), 0);
    std::vector<int> leftOut(lr.size(), 0);
    tilmar::RunJobs(
        samples, threads,
        [&](int s) {
            tilmar::Observations data;
            data.groupNames = {"1", "2"};
            StudyRandom random(tilmar::MixBits(seed ^ tilmar::MixBits(static_cast<std::uint64_t>(s) + 1)));
            AppendSample(data, first, inspection, n / 2, random, 0);
            AppendSample(data, second, inspection, n - n / 2, random, 1);
            tilmar::CompareSettings settings;
            settings.permutations = P;
            settings.seed = seed + static_cast<std::uint64_t>(s);
            settings.threads = 1;
            const tilmar::Comparison result = tilmar::CompareGroups(data, settings);
            lr[static_cast<size_t>(s)] = result.pValue <= 0.05;
            chi[static_cast<size_t>(s)] = ChiSquaredPValue(data) <= 0.05;
            leftOut[static_cast<size_t>(s)] = result.leftOut;
        },
        {});
    int lrRejected = 0, chiRejected = 0, left = 0;
    for (int s = 0; s < samples; ++s) {
        lrRejected += lr[static_cast<size_t>(s)];
        chiRejected += chi[static_cast<size_t>(s)];
        left += leftOut[static_cast<size_t>(s)];
    }
    std::printf("%s,%d,%s,%d,%d,%d,%d,%d\n", InspectionName(inspection), n, scenario.c_str(), samples, P, lrRejected,
                chiRejected, left);
    return 0;
}
