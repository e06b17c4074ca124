// The level and power of the comparison's tests, one cell:
//
//   tilmar_score_test_study DESIGN N SCENARIO SAMPLES P SEED THREADS [lr]
//
// DESIGN is how the times are seen:
//   current-status  one inspection, uniform on (0, 5);
//   mixed-case      1 to 4 inspections (equally likely), uniform on (0, 5);
//   grid            visits at 0.5, 1, ..., 5, each kept with probability 0.7
//                   (whole-number-like times shared by many subjects);
//   exact           the event time itself, right-censored at a time uniform
//                   on (0, 6).
// Two groups of N/2 subjects, K = 2; group 1 from StudyLaw(2) (p = (0.4,
// 0.3), rates (1, 0.5)), group 2 from
//   null      the same law, seen the same way;
//   schedule  the same law, seen more often: current status at 5 sqrt(U),
//             mixed case 2 to 8 inspections, visits every 0.25, exact times
//             censored uniform on (0, 3);
//   shift     cause 1 later by 0.5;
//   stretch   every event time twice as long: rates (0.5, 0.25);
//   mix       the cause mix changed, the total kept: p = (0.3, 0.4);
//   crossing  cause 1 earlier but less often: p_1 = 0.3 at rate 2.5 (its
//             curve above group 1's up to t = 1.3, below it after).
// Each sample is tested by the logrank and peto score tests (permutation and
// chi-square p-values, global and cause 1) and, with `lr`, by the
// likelihood-ratio test, all with the same P permutations, and by Pearson's
// chi-squared test on the groups by observed cause. Samples run in parallel,
// one thread each; the output does not depend on THREADS. Writes one CSV line:
//
//   design,n,scenario,samples,permutations,<test>_<p>... rejected at 5%

#include "bench/StudySamples.h"
#include "exact/Resampling.h"
#include "tilmar/Compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Design { CurrentStatus, MixedCase, Grid, Exact };

void AppendSubjects(tilmar::Observations& data, const IncidenceLaw& law, Design design, bool often, int n,
                    StudyRandom& random, int group)
{
    data.causeCount = law.Causes();
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        double u = random.Uniform();
        int cause = 0;
        for (int k = 0; k < law.Causes() && cause == 0; ++k) {
            if (u < law.probability[static_cast<size_t>(k)])
                cause = k + 1;
            else
                u -= law.probability[static_cast<size_t>(k)];
        }
        double event = INFINITY;
        if (cause > 0) {
            const size_t k = static_cast<size_t>(cause - 1);
            event = (law.shift.empty() ? 0.0 : law.shift[k]) - std::log1p(-random.Uniform()) / law.rate[k];
        }
        double left = NAN, right = NAN;
        int observed = 0;
        if (design == Design::Exact) {
            const double censor = (often ? 3.0 : 6.0) * random.Uniform();
            if (event <= censor) {
                left = right = event;
                observed = cause;
            } else {
                left = censor;
            }
        } else {
            times.clear();
            if (design == Design::CurrentStatus) {
                const double v = random.Uniform();
                times.push_back(often ? 5.0 * std::sqrt(v) : 5.0 * v);
            } else if (design == Design::MixedCase) {
                const int count = often ? 2 + static_cast<int>(random.Uniform() * 7.0)
                                        : 1 + static_cast<int>(random.Uniform() * 4.0);
                for (int j = 0; j < count; ++j)
                    times.push_back(5.0 * random.Uniform());
                std::sort(times.begin(), times.end());
            } else {
                const double step = often ? 0.25 : 0.5;
                for (int j = 1; j * step <= 5.0 + 1e-9; ++j)
                    if (random.Uniform() < 0.7)
                        times.push_back(j * step);
                if (times.empty())
                    times.push_back(5.0);
            }
            if (event <= times.front()) {
                right = times.front();
                observed = cause;
            } else if (event > times.back()) {
                left = times.back();
            } else {
                for (size_t j = 1; j < times.size(); ++j)
                    if (event <= times[j]) {
                        left = times[j - 1];
                        right = times[j];
                        break;
                    }
                observed = cause;
            }
        }
        data.left.push_back(left);
        data.right.push_back(right);
        data.cause.push_back(observed);
        data.group.push_back(group);
    }
}

// Pearson's chi-squared test (2 df) on the groups by observed outcome.
double CountsPValue(const tilmar::Observations& data)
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
    if (argc != 8 && argc != 9) {
        std::fprintf(stderr,
                     "usage: %s current-status|mixed-case|grid|exact N null|schedule|shift|stretch|mix|crossing SAMPLES P "
                     "SEED THREADS [lr]\n",
                     argv[0]);
        return 1;
    }
    const std::string designName = argv[1];
    const Design design = designName == "current-status" ? Design::CurrentStatus
                          : designName == "mixed-case"   ? Design::MixedCase
                          : designName == "grid"         ? Design::Grid
                                                         : Design::Exact;
    const int n = std::atoi(argv[2]);
    const std::string scenario = argv[3];
    const int samples = std::atoi(argv[4]);
    const int P = std::atoi(argv[5]);
    const std::uint64_t seed = std::strtoull(argv[6], nullptr, 10);
    const int threads = std::atoi(argv[7]);
    const bool withLR = argc == 9 && std::strcmp(argv[8], "lr") == 0;

    const IncidenceLaw first = StudyLaw(2);
    IncidenceLaw second = first;
    if (scenario == "shift")
        second.shift = {0.5, 0.0};
    else if (scenario == "stretch")
        second.rate = {0.5, 0.25};
    else if (scenario == "mix")
        second.probability = {0.3, 0.4};
    else if (scenario == "crossing") {
        second.probability = {0.3, 0.3};
        second.rate = {2.5, 0.5};
    }
    const bool often = scenario == "schedule";

    // Per sample: logrank perm, logrank chi-square, logrank cause 1 perm,
    // peto perm, peto chi-square, peto cause 1 perm, lr perm, counts.
    constexpr int kColumns = 8;
    std::vector<char> rejected(static_cast<size_t>(samples) * kColumns, 0);
    tilmar::RunJobs(
        samples, threads,
        [&](int s) {
            tilmar::Observations data;
            data.groupNames = {"1", "2"};
            StudyRandom random(tilmar::MixBits(seed ^ tilmar::MixBits(static_cast<std::uint64_t>(s) + 1)));
            AppendSubjects(data, first, design, false, n / 2, random, 0);
            AppendSubjects(data, second, design, often, n - n / 2, random, 1);
            tilmar::CompareSettings settings;
            settings.permutations = P;
            settings.seed = seed + static_cast<std::uint64_t>(s);
            settings.threads = 1;
            char* row = &rejected[static_cast<size_t>(s) * kColumns];
            for (int t = 0; t < 2; ++t) {
                settings.statistic = t == 0 ? tilmar::CompareStatistic::LogRank : tilmar::CompareStatistic::Peto;
                const tilmar::Comparison result = tilmar::CompareGroups(data, settings);
                row[3 * t] = result.pValue <= 0.05;
                row[3 * t + 1] = result.asymptoticPValue <= 0.05;
                row[3 * t + 2] = result.causes[0].pValue <= 0.05;
            }
            if (withLR) {
                settings.statistic = tilmar::CompareStatistic::LikelihoodRatio;
                row[6] = tilmar::CompareGroups(data, settings).pValue <= 0.05;
            }
            row[7] = CountsPValue(data) <= 0.05;
        },
        {});
    int count[kColumns] = {};
    for (int s = 0; s < samples; ++s)
        for (int c = 0; c < kColumns; ++c)
            count[c] += rejected[static_cast<size_t>(s) * kColumns + static_cast<size_t>(c)];
    std::printf("%s,%d,%s,%d,%d", designName.c_str(), n, scenario.c_str(), samples, P);
    for (int c = 0; c < kColumns; ++c) {
        if (c == 6 && !withLR)
            std::printf(",");
        else
            std::printf(",%d", count[c]);
    }
    std::printf("\n");
    return 0;
}
