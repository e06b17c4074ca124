#pragma once

namespace tilmar {

// The entry of tilmar-exact: scans the options, reads and checks the sample,
// opens the output, runs the certified solver. Returns the exit status: 0
// when the certified gap met the tolerance, 2 when the run ended before it
// did, 1 after an option error, bad input or output that could not be written.
int ExactMain(int argc, char** argv);

} // namespace tilmar
