#pragma once
// The model tables report: "K: ", the grid "T: " and per cause the map
// "distIndex{k}:" from grid times to the cause's support positions (shown
// 1-based, 0 outside the support); the full output adds the classes
// (CCRICsolver::WriteTables). Every line is written with WriteLine.

#include <functional>
#include <iosfwd>

namespace tilmar::icm {

// `distIndexOf(k)` gives cause k's map, timeSize entries, -1 outside the
// support; it is asked for one cause at a time.
void WriteGridTables(std::ostream& out, int K, const double* time, int timeSize,
                     const std::function<const int*(int)>& distIndexOf);

} // namespace tilmar::icm
