#pragma once
// Tables as users have them: CSV (RFC 4180: fields separated by commas,
// quoted with '"' when they hold a comma, a quote (doubled) or a line end;
// records end with CR LF or LF; a UTF-8 byte-order mark is skipped) or TSV
// (the same with tabs). The first record names the columns; the columns of
// left, right and cause, and of weight and group when asked for, are read,
// every other column is ignored. Empty lines are skipped.
//
// Values as R writes them: numbers such as 12, 0.5, 1e-05, -Inf and Inf; NA
// or an empty field for a missing value. left NA (or empty, or -Inf): the
// event happened by right; right NA (or empty, or Inf): event-free up to
// left, and cause NA, empty or 0; left equal to right: an exact event time.
// Causes are the integers 1..K, or labels, numbered in sorted (byte) order;
// groups are numbered in sorted order, numerically when every group is a
// number.

#include "tilmar/Observations.h"

#include <iosfwd>
#include <string>

namespace tilmar {

enum class TableFormat { Csv, Tsv };

struct TableSettings {
    TableFormat format = TableFormat::Csv;
    std::string left = "left";
    std::string right = "right";
    std::string cause = "cause";
    std::string weight; // no weight column when empty
    std::string group;  // no group column when empty
    // Causes declared beyond those seen (0: as many as the data show).
    int causes = 0;
    // The input's name in messages: "data.csv: line 17: ...".
    std::string source = "standard input";
    // Threads that read the blocks of a large table (0: the machine's
    // cores); the rows, and every message, do not depend on it.
    int threads = 1;
};

// Reads and checks the whole table; throws InputError naming the line, the
// column and the value.
Observations ReadTable(std::istream& in, const TableSettings& settings);

} // namespace tilmar
