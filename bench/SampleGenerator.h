#pragma once
// Seeded samples for the benchmarks and the scaling script: subjects that
// fail from one of K causes (or from none) and are inspected one to four
// times, written in the sample file format.

#include <cstdint>
#include <string>

enum class TimeKind {
    Continuous, // inspection times drawn from a continuous law, 12 significant digits: no ties
    Decimals,   // the same times written to six decimals: ties are rare, distinct times many
    Whole,      // inspection times in whole months: a few dozen distinct times
    Overlap,    // no inspections: uniform random intervals (L, L + w], w up to 20, on
                // [0, 100], six decimals, a cause uniform in 1..K for every record: heavy
                // overlap, about 1.7 distinct times a record
};

// The sample file text of `records` subjects with `causes` causes (1 or more).
// The same arguments give the same text on every run.
std::string GenerateSample(int records, int causes, TimeKind kind, std::uint64_t seed);
