#pragma once
// Where each group's curves end: the last observed time of its data, which
// tilmar-exact's JSON summary carries ("last_time" of each fit) and its
// estimate table does not (the table's last atom may end before it).

#include "programs/results/Estimate.h"

#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

struct FitEnd {
    bool grouped = false;  // false: the summary's "group" is null
    std::string group;
    double lastTime = 0;
};

// The fits of a summary, in its order. Throws tilmar::InputError naming
// `source` and the line of the fault.
std::vector<FitEnd> ReadFitEnds(std::string_view json, const std::string& source);

// Ends each curve of `estimate` at its group's last time. Throws
// tilmar::InputError naming `source`, the summary, when it does not belong
// to the estimate: a group without a fit, or a last time before the group's
// last atom.
void ApplyFitEnds(Estimate& estimate, const std::vector<FitEnd>& ends, const std::string& source);

} // namespace tilmar
