// Writes a seeded sample to standard output:
//   tilmar_bench_sample RECORDS CAUSES continuous|decimals|whole|overlap [SEED]

#include "bench/SampleGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Checks the arguments, builds the whole table in memory with GenerateSample and writes it in one
// call, returning 1 on bad arguments or a short write.
int main(int argc, char** argv)
{
    const char* const kinds[] = {"continuous", "decimals", "whole", "overlap"};
    // Runs parallel to kinds: kindIndex, found by name there, selects the entry here, so both must
    // keep one order.
    const TimeKind kindOf[] = {TimeKind::Continuous, TimeKind::Decimals, TimeKind::Whole, TimeKind::Overlap};
    int kindIndex = -1;
    // The argc test keeps argv[3] from being compared when absent; kindIndex then stays -1.
    for (int k = 0; k < 4 && argc >= 4; ++k) {
        if (std::strcmp(argv[3], kinds[k]) == 0) {
            kindIndex = k;
        }
    }
    if (argc < 4 || argc > 5 || kindIndex < 0) {
        std::fprintf(stderr, "usage: tilmar_bench_sample RECORDS CAUSES continuous|decimals|whole|overlap [SEED]\n");
        return 1;
    }
    const int records = std::atoi(argv[1]);
    const int causes = std::atoi(argv[2]);
    if (records < 0 || causes < 1) {
        std::fprintf(stderr, "tilmar_bench_sample: RECORDS must be 0 or more, CAUSES 1 or more\n");
        return 1;
    }
    const TimeKind kind = kindOf[kindIndex];
    // The default seed is the one ExactSolveBench and KernelBench pass to GenerateSample.
    const unsigned long long seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 20240601ULL;
    const std::string text = GenerateSample(records, causes, kind, seed);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
