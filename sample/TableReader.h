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

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The records of any CSV or TSV table the programs read, split as ReadTable
// splits them: the same quoting, line ends, byte-order mark and empty lines,
// and the same refusals of bad quoting (InputError naming the line).
class CsvRecords {
public:
    // `source` names the input in messages, as TableSettings::source does.
    CsvRecords(std::istream& in, TableFormat format, std::string source);
    ~CsvRecords();
    CsvRecords(const CsvRecords&) = delete;
    CsvRecords& operator=(const CsvRecords&) = delete;

    // The fields of the next record that is not an empty line, valid until
    // the next call; false at the end of the input.
    bool Next(std::vector<std::string_view>& fields);
    // Where the last record begins: "data.csv: line 17".
    std::string Where() const;
    // Whether field i of the last record was quoted.
    bool Quoted(std::size_t i) const;

private:
    struct Scanner;
    std::unique_ptr<Scanner> fScanner;
    std::size_t fLine = 0;
};

// A field read as R writes a number, blanks around it ignored: 12, 0.5,
// 1e-05, Inf, +Inf, -Inf (a Value); NA, NaN or an empty field (Missing, the
// value NaN); anything else is NotNumber, and a number beyond the range of a
// double OutOfRange.
enum class NumberText { Value, Missing, NotNumber, OutOfRange };
NumberText ReadNumberText(std::string_view field, double& value);

// The refusal of a record with another number of fields than the header:
// "the row has 4 fields, the header 5; ...".
std::string FieldCountMismatch(std::size_t fields, std::size_t columns);

} // namespace tilmar
