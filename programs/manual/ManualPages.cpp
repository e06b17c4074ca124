// Writes a program's manual page: the page's text, its version filled in,
// with the line ".\" OPTIONS" replaced by the entries of the program's
// option table. Run by the build:
//
//     tilmar-manual PROGRAM PAGE.in PAGE

#include "front/OptionScanner.h"
#include "programs/exact/ExactOptions.h"
#include "programs/tilmar/CommandLine.h"
#ifdef TILMAR_HAS_RESULTS
#include "programs/results/ResultsOptions.h"
#endif

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Unescaped, this is the text .\" OPTIONS. A line must equal it exactly, so a trailing space or
// carriage return makes it ordinary text.
const char kMarker[] = ".\\\" OPTIONS";

// Builds the program's option table over throwaway settings: the table needs an object to refer
// to, but no command line is scanned here. Gives nullopt for a name without a table, which
// includes tilmar-results when TILMAR_HAS_RESULTS is not defined.
std::optional<std::string> Entries(const std::string& program)
{
    if (program == "tilmar") {
        tilmar::icm::TilmarSettings settings;
        return tilmar::ManualEntries(tilmar::icm::HelpOrder(tilmar::icm::TilmarOptions(settings)));
    }
    if (program == "tilmar-exact") {
        tilmar::ExactSettings settings;
        return tilmar::ManualEntries(tilmar::ExactOptions(settings));
    }
#ifdef TILMAR_HAS_RESULTS
    if (program == "tilmar-results") {
        tilmar::ResultsSettings settings;
        return tilmar::ManualEntries(tilmar::ResultsOptions(settings));
    }
#endif
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tilmar-manual PROGRAM PAGE.in PAGE\n";
        return 1;
    }
    const std::optional<std::string> entries = Entries(argv[1]);
    if (!entries) {
        std::cerr << "tilmar-manual: no option table for " << argv[1] << "\n";
        return 1;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "tilmar-manual: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string page;
    int markers = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == kMarker) {
            page += *entries;
            ++markers;
        } else {
            // getline drops the line end, so it is put back; a last line without one gains it.
            page += line + '\n';
        }
    }
    // Checked before the output is opened, so a page with no marker or with several leaves an
    // existing output file untouched.
    if (markers != 1) {
        std::cerr << "tilmar-manual: " << argv[2] << " has " << markers << " lines " << kMarker
                  << "; the page needs one, where the options go\n";
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << page;
    // Closing flushes what is still buffered, so the one test after it catches a failed open, a
    // failed write and a failed flush.
    out.close();
    if (!out) {
        std::cerr << "tilmar-manual: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
