#pragma once
// The estimate as CSV tables (RFC 4180: comma-separated, each record ended by
// CR LF). Values that tilmar printed are copied as printed.

#include "programs/results/OutputParser.h"

#include <string>

// "cause,time,cif": one row per support point of each cause, cause by cause,
// in time order.
std::string CauseTable(const TilmarOutput& out);

// "time,cif_1,...,cif_K,total": one row per grid time, each cause's step
// function carried forward between its support points and 0 before its
// first; the total is their sum, written with 6 significant digits.
std::string TotalTable(const TilmarOutput& out);
