#pragma once
// What tilmar-results draws and checks, whichever program made the estimate:
// the library's fits (tilmar/Summary.h's GroupFit: per group a Fit, its
// causes' atoms in time order, and the bands when there are any), one per
// group, every group with the same causes in the same order. A cause's
// curve ends at its fit's lastTime.

#include "programs/results/OutputParser.h"
#include "tilmar/Summary.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tilmar {

struct Estimate {
    std::vector<GroupFit> fits; // group by group; one, unnamed, without groups
    bool grouped = false;
    double firstTime = 0;               // the smallest finite time: where the time axis may begin
};

// Whether the fits carry bands: every one does or none.
bool HasBands(const Estimate& estimate);
// The causes of each group.
std::size_t CauseCount(const Estimate& estimate);
// The latest end of a curve.
double LastTime(const Estimate& estimate);

// A fit of the library, or its groups' fits, as tilmar-results draws them:
// the time axis may begin at the first finite end of an atom.
Estimate EstimateOfFits(std::vector<GroupFit> fits, bool grouped);
Estimate EstimateOfFit(const Fit& fit);

// tilmar's estimate: the atom of a support point at grid time t_j is
// (t_{j-1}, t_j], open to the left at the first grid time; the causes are
// named "cause 1" .. "cause K"; the curves end at the last grid time, and the
// time axis may begin at the first. Only the values are read, never the
// printed texts, so the text `out` was parsed from may be gone.
Estimate EstimateFromOutput(const TilmarOutput& out);

// The values a reader of the estimate should doubt: the first time where a
// cause's values decrease, and the first where the total of a group's causes
// exceeds 1. Each a line without the program's name; none when all is well.
std::vector<std::string> EstimateWarnings(const Estimate& estimate);

// The total of each group's causes as a step function: at each time where a
// cause's atom ends, the sum of the causes' values there.
struct TotalStep {
    double time;
    double value;
};
std::vector<std::vector<TotalStep>> GroupTotals(const Estimate& estimate);

} // namespace tilmar
