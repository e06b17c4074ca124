#pragma once
// The command line of tilmar-results: its settings, its table of options and
// the rules between them.

#include "front/OptionScanner.h"
#include "programs/results/Picture.h"

#include <optional>
#include <string>
#include <string_view>

namespace tilmar {

struct ResultsSettings {
    bool help = false;
    bool version = false;
    bool csv = false;
    bool total = false;
    bool noTotal = false;
    std::optional<std::string> input;
    std::optional<std::string> plotGiven, svgGiven; // the files --plot and --svg name
    std::optional<std::string> plot;                // the picture's file, from either
    std::string_view plotOption;                    // the option that named it: --plot or --svg
    std::optional<std::string> formatName;          // --format as given
    std::optional<PictureFormat> format;
    std::optional<std::string> summary;
    std::optional<std::string_view> drawOnly; // the first option given that only a picture takes
    PictureOptions picture;
};

// The options, in the order of the help; their handlers set `settings`.
OptionTable ResultsOptions(ResultsSettings& settings);

// Scans the command line into `settings` through `table`, the table made for
// it, and checks the rules between the options; throws UsageError.
void ScanSettings(int argc, char** argv, const OptionTable& table, ResultsSettings& settings);

// The whole help, its options' lines from the table.
std::string ResultsHelp(const OptionTable& table);

} // namespace tilmar
