#pragma once
// The reduction of a sample to what the likelihood needs: the grid of
// distinct endpoint times, ascending, and the observation classes, each a
// distinct (left, right, cause) with the total weight of its records:
//
//   left-only   event-free up to a grid time (no cause)
//   right-only  an event of a cause by a grid time
//   interval    an event of a cause in (left, right], two grid times

#include "tilmar/Export.h"
#include "tilmar/Observations.h"

#include <cstddef>
#include <vector>

namespace tilmar {

struct ReducedPoint {
    int timeIndex;
    double count;
};

struct ReducedInterval {
    int leftIndex;
    int rightIndex;
    double count;
};

struct TILMAR_API ReducedSample {
    int causeCount = 0;
    std::vector<double> time;                          // the grid, ascending
    std::vector<ReducedPoint> leftOnly;                // ascending timeIndex
    std::vector<std::vector<ReducedPoint>> rightOnly;  // per cause, ascending timeIndex
    std::vector<std::vector<ReducedInterval>> interval; // per cause, ascending (left, right)
    std::size_t records = 0;                           // records with an endpoint
    double weight = 0;                                 // their total weight

    std::size_t ClassCount() const;
};

// Checks the observations (InputError when bad) and reduces them. An exact
// event time t becomes the class (t-, t], t- the double just below t, which
// holds t alone. A large sample is reduced on `threads` threads (0: the
// machine's cores); the result is the same for any number.
TILMAR_API ReducedSample ReduceObservations(const Observations& data, int threads = 1);

// One reduced sample per group, in group order (the whole, uncopied, when
// there are no groups); a message about a group's data names the group.
TILMAR_API std::vector<ReducedSample> ReduceGroups(const Observations& data, int threads = 1);

} // namespace tilmar
