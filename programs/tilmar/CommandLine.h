#pragma once

#include "front/OptionScanner.h"
#include "programs/tilmar/RunSequence.h"

namespace tilmar::icm {

// What the command line sets: the run's settings, the input file (null for
// standard input) and whether the help was asked for.
struct TilmarSettings {
    RunSettings run{0.001, 100, false};
    const char* input = nullptr;
    bool help = false;
};

// The options; their handlers set `settings`.
tilmar::OptionTable TilmarOptions(TilmarSettings& settings);

// The options in the order the help and the manual page list them, that of
// their letters.
tilmar::OptionTable HelpOrder(tilmar::OptionTable options);

// The program's entry: scans the options, reads the sample, opens the output
// and runs the solver. Returns the process exit status.
int TilmarMain(int argc, char** argv);

} // namespace tilmar::icm
