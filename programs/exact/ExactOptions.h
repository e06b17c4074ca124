#pragma once
// The command line of tilmar-exact: its settings, its table of options and
// the rules between them.

#include "front/OptionScanner.h"
#include "sample/TableReader.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/SolverOptions.h"

#include <optional>
#include <string>

namespace tilmar {

enum class InputFormat { Text, Csv, Tsv };

struct ExactSettings {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> summary;
    std::optional<InputFormat> format;
    TableSettings table;
    SolverOptions solve;
    BootstrapSettings bootstrap;
    bool intervals = false;      // asked for by --interval, --times or --bootstrap B > 0
    bool bootstrapGiven = false; // --bootstrap B, which decides on intervals alone
    std::optional<std::string> intervalGiven; // the option that named the method
    bool mGiven = false;
    bool timesGiven = false;
    int compare = 0;
    std::optional<CompareStatistic> statistic;
    bool tables = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The options, in the order of the help; their handlers set `settings`.
OptionTable ExactOptions(ExactSettings& settings);

// Scans the command line into `settings` through `options`, the table made
// for it, and checks the rules between the options; throws UsageError.
void ScanSettings(int argc, char** argv, const OptionTable& options, ExactSettings& settings);

// The whole help, its options' lines from the table.
std::string ExactHelp(const OptionTable& options);

} // namespace tilmar
