#pragma once
// What tilmar-exact writes: the estimate table (CSV), the JSON summary and,
// with --tables, the model tables report with the solution listing.

#include "tilmar/Estimate.h"

#include <iosfwd>
#include <string>
#include <vector>

// One fit with the name of its group (empty without groups).
struct GroupFit {
    std::string group;
    tilmar::Fit fit;
};

// The estimate table, CSV as RFC 4180 has it (records end with CR LF):
// group (with groups), cause, left, right, mass, cif; one row per atom with
// mass, cause by cause in time order; numbers in the shortest form that reads
// back to the same double, -Inf for an open left end.
std::string EstimateTable(const std::vector<GroupFit>& fits, bool grouped);

// {"fits": [...]}, one object per fit.
std::string SummaryJson(const std::vector<GroupFit>& fits, bool grouped);

// The form tilmar writes (and tilmar-results reads): the model tables report
// and the solution listing, each cause's estimate at its support points.
void WriteTablesAndListing(std::ostream& out, const tilmar::ReducedSample& sample, const tilmar::Fit& fit);
