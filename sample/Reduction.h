#pragma once
// The reduction of a sample to what the likelihood needs: the grid of
// distinct endpoint times, ascending, and the observation classes, each a
// distinct (left, right, cause) with the total weight of its records:
//
//   left-only   event-free up to a grid time (no cause)
//   right-only  an event of a cause by a grid time
//   interval    an event of a cause in (left, right], two grid times
//
// The reduction is silent: it reports its steps to a callback when given one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct SampleRecord;

namespace tilmar {

struct Observations;

struct ReducedPoint {
    int timeIndex;
    double count;
};

struct ReducedInterval {
    int leftIndex;
    int rightIndex;
    double count;
};

struct ReducedSample {
    int causeCount = 0;
    std::vector<double> time;                          // the grid, ascending
    std::vector<ReducedPoint> leftOnly;                // ascending timeIndex
    std::vector<std::vector<ReducedPoint>> rightOnly;  // per cause, ascending timeIndex
    std::vector<std::vector<ReducedInterval>> interval; // per cause, ascending (left, right)
    std::size_t records = 0;                           // records with an endpoint
    double weight = 0;                                 // their total weight

    std::size_t ClassCount() const;
};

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

// Checks the observations (InputError when bad) and reduces them. An exact
// event time t becomes the class (t-, t], t- the double just below t, which
// holds t alone.
ReducedSample ReduceObservations(const Observations& data);

// One reduced sample per group, in group order (the whole, uncopied, when
// there are no groups); a message about a group's data names the group.
std::vector<ReducedSample> ReduceGroups(const Observations& data);

// The support of cause k (0-based) as the iterative algorithm holds it:
// every left-only time and the times of the cause's own classes. index[t]
// is the position of grid time t in it, ascending, or -1; returns its size.
int CauseSupportIndex(const ReducedSample& sample, int k, std::vector<int>& index);

} // namespace tilmar
