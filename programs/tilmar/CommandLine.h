#pragma once

namespace tilmar::icm {

// The program's entry: scans the options, reads the sample, opens the output
// and runs the solver. Returns the process exit status.
int TilmarMain(int argc, char** argv);

} // namespace tilmar::icm
