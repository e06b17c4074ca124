#pragma once
// What tilmar-results draws and checks, whichever program made the estimate:
// per cause (and group) the atoms of the estimate in time order. An atom
// (left, right] holds `mass`; the estimate does not say where inside it the
// mass lies. `cif` is the cause's cumulative incidence at the atom's right
// end; the band, when given, is pointwise there too.

#include "programs/results/OutputParser.h"

#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

struct EstimateAtom {
    double left = 0;   // -infinity for an open left end; == right for a single time
    double right = 0;
    double mass = 0;
    double cif = 0;
};

struct Band {
    double lower = 0;
    double upper = 0;
};

struct Curve {
    std::string group;  // empty without groups
    std::string cause;  // the label
    std::vector<EstimateAtom> atoms;
    std::vector<Band> bands;  // one per atom with Estimate::hasBands, else none
    double end = 0;           // where the curve ends: its group's last observed time
};

struct Estimate {
    std::vector<Curve> curves;  // group by group, cause by cause
    bool hasGroups = false;
    bool hasBands = false;
    double firstTime = 0;       // the smallest finite time
    double lastTime = 0;        // the latest end of a curve
    size_t causeCount = 0;      // causes per group
};

// tilmar's estimate: the atom of a support point at grid time t_j is
// (t_{j-1}, t_j], open to the left at the first grid time; the causes are
// named "cause 1" .. "cause K"; the curves end at the last grid time. Only
// the values are read, never the printed texts, so the text `out` was parsed
// from may be gone.
Estimate EstimateFromOutput(const TilmarOutput& out);

// The estimate table that tilmar-exact writes (CSV, see the help text). The
// curves end at the last atom, the table's last time (FitEnds.h has the
// data's). Throws OutputError at the line of the fault.
Estimate ParseEstimateTable(std::string_view text);

// Whether `text` begins as an estimate table would: its header's first field
// (after a UTF-8 byte order mark) is cause or group.
bool LooksLikeEstimateTable(std::string_view text);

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
