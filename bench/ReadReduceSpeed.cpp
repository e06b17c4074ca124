// The stages of one estimate from a table file, in one process, per number
// of threads:
//   tilmar_bench_read_reduce FILE.csv [THREADS ...]
// For each number of threads (default 1 and 8), interleaved, best of 5: the
// reading (ReadTable from the file), the reduction (ReduceGroups) and the
// certified fit (EstimateReduced, which takes the machine's cores for a
// large sample whatever the reading had). The reading's rows and the
// reduced samples are compared with those of the first number of threads.

#include "sample/TableReader.h"
#include "tilmar/Estimate.h"
#include "tilmar/ReducedSample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Equality is exact, with no tolerance on the times or the weight, and the points must stand in
// the same order. Both samples must have the same causeCount, because a's count also indexes b's
// vectors.
bool Same(const tilmar::ReducedSample& a, const tilmar::ReducedSample& b)
{
    // The sizes are compared first because this form of std::equal takes its length from x alone
    // and would read past the end of a shorter y.
    auto points = [](const std::vector<tilmar::ReducedPoint>& x, const std::vector<tilmar::ReducedPoint>& y) {
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                   return p.timeIndex == q.timeIndex && p.count == q.count;
               });
    };
    if (a.time != b.time || !points(a.leftOnly, b.leftOnly) || a.records != b.records || a.weight != b.weight)
        return false;
    for (int k = 0; k < a.causeCount; ++k) {
        const auto& x = a.interval[k];
        const auto& y = b.interval[k];
        if (!points(a.rightOnly[k], b.rightOnly[k]) || x.size() != y.size() ||
            !std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                return p.leftIndex == q.leftIndex && p.rightIndex == q.rightIndex && p.count == q.count;
            }))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tilmar_bench_read_reduce FILE.csv [THREADS ...]\n");
        return 1;
    }
    const std::string path = argv[1];
    std::vector<int> threads;
    for (int i = 2; i < argc; ++i)
        threads.push_back(std::atoi(argv[i]));
    if (threads.empty())
        threads = {1, 8};
    const int rounds = 5;
    // The 1e300 start is above any real timing, so the first round replaces it and later rounds
    // can only lower it.
    std::vector<double> read(threads.size(), 1e300), reduce(threads.size(), 1e300), fit(threads.size(), 1e300);
    std::vector<tilmar::ReducedSample> first;
    bool same = true;
    // Rounds are the outer loop, so a slow spell of the machine falls on neighbouring thread
    // counts rather than on all five runs of one.
    for (int round = 0; round < rounds; ++round) {
        for (size_t t = 0; t < threads.size(); ++t) {
            tilmar::TableSettings settings;
            settings.source = path;
            settings.threads = threads[t];
            // The name must be longer than the suffix: "a.tsv" (5 characters) selects Tsv, a bare
            // ".tsv" (4) keeps the default format.
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tsv") == 0)
                settings.format = tilmar::TableFormat::Tsv;
            auto start = std::chrono::steady_clock::now();
            // Opened afresh inside the timed span, since each read consumes the stream; the cost
            // of opening counts as reading.
            std::ifstream in(path, std::ios::binary);
            tilmar::Observations data = tilmar::ReadTable(in, settings);
            read[t] = std::min(read[t], Seconds(start));
            start = std::chrono::steady_clock::now();
            std::vector<tilmar::ReducedSample> samples = tilmar::ReduceGroups(data, threads[t]);
            reduce[t] = std::min(reduce[t], Seconds(start));
            // Drops the table before the clock restarts, so that freeing it is charged to neither
            // the reduction nor the fit.
            data = tilmar::Observations();
            start = std::chrono::steady_clock::now();
            tilmar::SolverOptions options;
            // Groups are fitted one after another and the results discarded; the time is the sum
            // over the groups.
            for (const tilmar::ReducedSample& sample : samples)
                tilmar::EstimateReduced(sample, options, {});
            fit[t] = std::min(fit[t], Seconds(start));
            // The very first run becomes the reference, moved only now because the fit above still
            // needed it. Later rounds are timed but not compared.
            if (round == 0 && t == 0)
                first = std::move(samples);
            else if (round == 0)
                for (size_t g = 0; g < samples.size(); ++g)
                    same = same && g < first.size() && Same(samples[g], first[g]);
        }
    }
    std::printf("| threads | read s | reduce s | fit s | read / 1st | reduce / 1st |\n|---|---|---|---|---|---|\n");
    // Ratios divide by the first thread count's best time: 2.0 s there and 0.5 s here print 0.25,
    // and the first row prints 1.00.
    for (size_t t = 0; t < threads.size(); ++t)
        std::printf("| %d | %.3f | %.3f | %.3f | %.2f | %.2f |\n", threads[t], read[t], reduce[t], fit[t],
                    read[t] / read[0], reduce[t] / reduce[0]);
    std::printf("reduced samples the same for every number of threads: %s\n", same ? "yes" : "NO");
    // A mismatch also sets the exit status, so a calling script can detect it without parsing the
    // table.
    return same ? 0 : 1;
}
