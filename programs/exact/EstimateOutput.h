#pragma once
// What tilmar-exact writes: the estimate table (CSV), the JSON summary and,
// with --tables, the model tables report with the solution listing.

#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// One fit with the name of its group (empty without groups), and its
// bootstrap intervals when asked for.
struct GroupFit {
    std::string group;
    tilmar::Fit fit;
    std::optional<tilmar::Bands> bands;
};

// The estimate table, CSV as RFC 4180 has it (records end with CR LF):
// group (with groups), cause, left, right, mass, cif, and lower, upper when
// the fits have bands; one row per atom with
// mass, cause by cause in time order; numbers in the shortest form that reads
// back to the same double, -Inf for an open left end.
std::string EstimateTable(const std::vector<GroupFit>& fits, bool grouped);

// With --times: group (with groups), cause, time, cif_low, cif_high, and
// lower, upper when the fits have bands; one row per cause and time, causes
// in order, times as given.
std::string TimesTable(const std::vector<GroupFit>& fits, bool grouped, const std::vector<double>& times);

// {"fits": [...], "comparison": ..., "gap_tolerance": ..., "gap_measure":
// ...}: one object per fit (with "interval" when it has bands), the
// comparison when given, the tolerance and how the certified gap was held
// against it.
std::string SummaryJson(const std::vector<GroupFit>& fits, bool grouped, double gapTolerance,
                        const tilmar::Comparison* comparison = nullptr);

// The form tilmar writes (and tilmar-results reads): the model tables report
// and the solution listing, each cause's estimate at its support points.
void WriteTablesAndListing(std::ostream& out, const tilmar::ReducedSample& sample, const tilmar::Fit& fit);
