#pragma once
// What tilmar-exact writes besides the summary (tilmar/Summary.h): the
// estimate table (CSV) and, with --tables, the model tables report with the
// solution listing.

#include "tilmar/Summary.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

// Where a table's bytes go, a block at a time (a table of millions of atoms
// is never held whole); false when they could not be written, which ends the
// table there.
using TableSink = std::function<bool(std::string_view bytes)>;

// The estimate table, CSV as RFC 4180 has it (records end with CR LF):
// group (with groups), cause, left, right, mass, cif, and lower, upper when
// the fits have bands; one row per atom with
// mass, cause by cause in time order; numbers in the shortest form that reads
// back to the same double, -Inf for an open left end.
bool WriteEstimateTable(const std::vector<tilmar::GroupFit>& fits, bool grouped, const TableSink& sink);

// With --times: group (with groups), cause, time, cif_low, cif_high, and
// lower, upper when the fits have bands; one row per cause and time, causes
// in order, times as given.
bool WriteTimesTable(const std::vector<tilmar::GroupFit>& fits, bool grouped, const std::vector<double>& times,
                     const TableSink& sink);

// The form tilmar writes (and tilmar-results reads): the model tables report
// and the solution listing, each cause's estimate at its support points.
void WriteTablesAndListing(std::ostream& out, const tilmar::ReducedSample& sample, const tilmar::Fit& fit);

} // namespace tilmar
