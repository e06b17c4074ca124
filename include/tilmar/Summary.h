#pragma once
// The summary of an estimate in JSON: the same facts, in the same order, for
// tilmar-exact's --summary and for the R and Python packages.
//
//   std::vector<tilmar::GroupFit> fits = ...;   // one per group
//   std::string json = tilmar::SummaryJson(fits, grouped, options);

#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"
#include "tilmar/Export.h"
#include "tilmar/SolverOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace tilmar {

// One fit with the name of its group (empty without groups), and its
// intervals when asked for.
struct GroupFit {
    std::string group;
    Fit fit;
    std::optional<Bands> bands;
};

// {"fits": [...], "comparison": ..., "gap_tolerance": ..., "gap_measure":
// ...}: one object per fit, with "group" (null unless `grouped`), records,
// weight, causes, classes, grid, last_time, log_likelihood, certified_gap,
// iterations, outcome, mass_after_last_time and, when it has bands,
// "interval"; the comparison when given; the tolerance of `options` and how
// the certified gap was held against it. Numbers in the shortest form that
// reads back to the same double, null for one that is not finite; one fit
// per line, ending in a line end.
TILMAR_API std::string SummaryJson(const std::vector<GroupFit>& fits, bool grouped, const SolverOptions& options,
                                   const Comparison* comparison = nullptr);

} // namespace tilmar
