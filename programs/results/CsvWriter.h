#pragma once
// The estimate as CSV tables (RFC 4180: comma-separated, each record ended by
// CR LF). Values that tilmar printed are copied as printed. The tables go
// out in blocks as they are made, so that a large one is never held whole.

#include "programs/results/OutputParser.h"

#include <functional>
#include <string>
#include <string_view>

namespace tilmar {

// Takes the next block of the table; false stops the table at once.
using TableSink = std::function<bool(std::string_view)>;

// "cause,time,cif": one row per support point of each cause, cause by cause,
// in time order. False when the sink refused a block.
bool WriteCauseTable(const TilmarOutput& out, const TableSink& sink);

// "time,cif_1,...,cif_K,total": one row per grid time, each cause's step
// function carried forward between its support points and 0 before its
// first; the total is their sum, added in cause order, written with 6
// significant digits.
bool WriteTotalTable(const TilmarOutput& out, const TableSink& sink);

// The whole tables as text.
std::string CauseTable(const TilmarOutput& out);
std::string TotalTable(const TilmarOutput& out);

} // namespace tilmar
