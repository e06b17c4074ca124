#pragma once

namespace tilmar {

// The entry of every program: runs `entry` and turns running out of memory
// into the message "PROGRAM: out of memory" and exit status 1. Everything the
// program holds is released on the way out, and an output file that was
// being written is removed, not left half written.

int GuardedMain(const char* program, int (*entry)(int, char**), int argc, char** argv);

} // namespace tilmar
