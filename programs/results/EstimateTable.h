#pragma once
// The estimate table that tilmar-exact writes (CSV, see the help text), read
// back into the library's fits through the table reader's CSV layer
// (sample/TableReader.h): the same quoting, line ends and numbers as R
// writes them.

#include "programs/results/Estimate.h"

#include <string>
#include <string_view>

namespace tilmar {

// Whether `text` begins as an estimate table would: its header's first field
// (after a UTF-8 byte order mark) is cause or group.
bool LooksLikeEstimateTable(std::string_view text);

// Reads the table: one fit per group, each with every cause the table names
// (in the order they first appear), ending at the table's last time
// (FitEnds.h has the data's). Throws tilmar::InputError naming `source`, the
// line, the column and the value, and how to write it.
Estimate ReadEstimateTable(std::string_view text, const std::string& source);

} // namespace tilmar
