#pragma once
// Reads back what tilmar wrote to its output stream: the model tables report,
// the full-output blocks when present, and the solution listing. The numbers
// keep the text tilmar printed them with, so that they can be passed on
// digit for digit; the value beside the text is for drawing and summing.

#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

struct PrintedNumber {
    std::string_view text; // as tilmar printed it, e.g. "6.10352e-005"
    double value = 0;
};

// A cause as the index map and the solution listing give it.
struct ListedCause {
    // Grid indices (0-based) of the cause's support points, ascending: the
    // grid times whose distIndex entry is not 0.
    std::vector<int> support;
    // The solution listing of the cause: one value per support point.
    std::vector<PrintedNumber> values;
};

// One row of a counted class list: a grid index shown 1-based, or two of them,
// and the count, as printed.
struct ClassRow {
    std::vector<int> fields;
};

// What only a run with full output (-f) adds.
struct FullOutput {
    bool needLagrangian = false;
    std::vector<ClassRow> ni;
    std::vector<std::vector<ClassRow>> nki;   // per cause
    std::vector<std::vector<ClassRow>> nkij;  // per cause
    int iterationCount = 0;                   // iteration blocks written
    // The convergence table: phi, alpha and stepSize of each iteration as printed.
    std::vector<std::vector<std::string>> convergence;
};

struct TilmarOutput {
    std::vector<PrintedNumber> time;    // the grid, ascending
    std::vector<ListedCause> causes;  // cause c at position c - 1
    bool hasFullOutput = false;
    FullOutput full;
};

// Parses a whole tilmar output text. Throws tilmar::InputError naming
// `source` and the line where the fault shows ("out.txt: line 16: ...") when
// the text is not a tilmar output, is cut short, has a solution listing that
// does not match the index maps, or holds something that is not a number
// where a number belongs.
TilmarOutput ParseTilmarOutput(std::string_view text, const std::string& source);

} // namespace tilmar
