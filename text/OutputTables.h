#pragma once
// The tables of tilmar's output that tilmar-exact --tables writes too, laid
// out as text/OutputLayout.h says. Every line is written with WriteLine.
//
// The tables report: "K: ", the grid "T: " and per cause the map
// "distIndex{k}:" from grid times to the cause's support positions (shown
// 1-based, 0 outside the support); tilmar's full output adds the classes
// (CCRICsolver::WriteTables).
//
// The solution listing: per cause the header "     solution{k}:" and the
// cause's values right-aligned in 14, one a line, the first on the header's
// line. A cause with no values leaves its header without line end.

#include <functional>
#include <iosfwd>

namespace tilmar {

// `distIndexOf(k)` gives cause k's map, timeSize entries, -1 outside the
// support; it is asked for one cause at a time.
void WriteGridTables(std::ostream& out, int K, const double* time, int timeSize,
                     const std::function<const int*(int)>& distIndexOf);

// `dist[k]` holds cause k's distSize[k] values.
void WriteSolutionListing(std::ostream& out, int distCount, const int* distSize, const double* const* dist);

} // namespace tilmar
