#pragma once
// No output may be an input, nor two outputs one file: every program checks
// the names of its run before it reads anything, so that `-o data.csv` on
// data.csv, a link to it, or a file the shell gave as standard input cannot
// replace the data with the estimate. Names are compared as the files they
// stand for: by device and inode where the file exists (links resolved), by
// the resolved folder and name where it does not yet.

#include <string>
#include <vector>

namespace tilmar {

struct RunFile {
    std::string option; // how messages name it: "-o", "--summary", "the input"
    std::string name;   // "-": standard input (an input) or standard output (an output)
};

// The message that refuses the run ("-o X names the same file as the input
// Y: ...", "-o and
// --summary name the same file, X; ..."), or "" when every output is a file
// of its own. Standard output is not compared: the shell opened it before the
// run, and a file behind it is written after the input was read.
std::string FileClash(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

} // namespace tilmar
