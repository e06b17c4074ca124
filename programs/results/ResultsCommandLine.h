#pragma once

namespace tilmar {

// The entry of tilmar-results: scans the options, reads tilmar's output from
// a file or standard input and writes the table or the picture. Returns the
// process exit status.
int ResultsMain(int argc, char** argv);

} // namespace tilmar
