#pragma once
// The reduction of a sample to its grid and observation classes
// (tilmar/ReducedSample.h), from any records: those of the sample file, or
// observations in columns. The reduction is silent: it reports its steps to
// a callback when given one.

#include "tilmar/ReducedSample.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace tilmar {

struct SampleRecord;

// One record as the reduction takes it. A record without either endpoint
// is left out; one with a right endpoint has its cause in 1..K.
struct ReductionRecord {
    bool hasLeft;
    bool hasRight;
    double left;
    double right;
    int cause;
};

// The steps of the reduction, in order, for a caller that narrates them.
enum class ReductionStep {
    CountEndpoints,
    FillTimes,
    SortTimes,
    CountGrid,
    FillGrid,
    IndexRecords,
    SortClasses,
    CountClasses,
    AllocateClasses,
    FillClasses,
};

struct ReductionInput {
    std::size_t records = 0;                               // fewer than 2^31
    std::function<ReductionRecord(std::size_t)> record;
    // The weight of each record; null for every record counting once.
    const double* weight = nullptr;
    int causeCount = 0;
    std::function<void(ReductionStep)> step;
};

ReducedSample Reduce(const ReductionInput& input);

// The records of the sample file as they are: a record is left out when it
// has neither endpoint or a right endpoint without a cause in 1..K (the
// checks let none through). leftTime equal to rightTime is kept as it is,
// the interval (t, t].
ReducedSample ReduceRecords(const SampleRecord* sample, std::size_t N, int K,
                            const std::function<void(ReductionStep)>& step = {});

// The support of cause k (0-based) as the iterative algorithm holds it:
// every left-only time and the times of the cause's own classes. index[t]
// is the position of grid time t in it, ascending, or -1; returns its size.
int CauseSupportIndex(const ReducedSample& sample, int k, std::vector<int>& index);

} // namespace tilmar
