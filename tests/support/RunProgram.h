#pragma once
// Runs a built program as a child process, the way a user's shell would, and
// collects what it wrote and how it ended.

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;     // exit status; 128 + signal number when killed by a signal
    std::string out;     // standard output
    std::string err;     // standard error
};

// args[0] is the program's path. `input` is fed to standard input, which is
// then closed. With `mergeStreams` standard error goes to the same pipe as
// standard output (result.out), to show the order in which lines appear.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                         bool mergeStreams = false);

// The built tilmar with `args` after its name.
ProgramResult RunTilmar(std::vector<std::string> args, const std::string& input = "",
                        bool mergeStreams = false);

// Whole-file helpers for the tests.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// The names of the regular files in `dir`, sorted.
std::vector<std::string> FileNames(const std::string& dir);
// A fresh, empty directory for one test, removed with all it holds when the
// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};
