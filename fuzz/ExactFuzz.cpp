// Fuzz target: tilmar-exact's whole front end, its options among the input.
//
// Input: the command-line words, one per line, then a NUL byte, then the text
// of the file "t.csv" in the program's working directory (the words name it,
// or not). The program runs in-process (ExactMain) inside a directory of its
// own, emptied before every input; every '/' in a word becomes '_', so no
// name can reach outside that directory. --causes, --weight, --group, -o,
// --summary and the rest come as the words say; the bootstrap, the
// comparison and the thread count are left out (they only take time), as
// are tables of more than 256 rows and more than 100 iterations.
//
// Checks: the exit status is 0, 1 or 2; no temporary is left behind; a run
// that fails (status 1) leaves "t.csv" as it was and creates no file.

#include "fuzz/FuzzSupport.h"
#include "programs/exact/ExactCommandLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tilmar;

namespace {

namespace fs = std::filesystem;

// Standard output sent to /dev/null for the length of one run: the estimate
// goes to the descriptor, not through std::cout.
class QuietStandardOutput {
public:
    QuietStandardOutput() : fSaved(dup(STDOUT_FILENO))
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStandardOutput()
    {
        dup2(fSaved, STDOUT_FILENO);
        close(fSaved);
    }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

private:
    int fSaved;
};

bool Costly(const std::vector<std::string>& args, const std::string& table)
{
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        for (const char* slow : {"--bootstrap", "--compare", "--threads", "--m", "--scheme"})
            if (a.rfind(slow, 0) == 0)
                return true;
        if ((a == "-n" || a == "--iterations") && i + 1 < args.size() && (args[i + 1].size() > 2))
            return true;
        if (a.rfind("-n", 0) == 0 && a.size() > 4)
            return true;
    }
    return std::count(table.begin(), table.end(), '\n') > 256;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string table;
    std::vector<std::string> args = FuzzArguments(input, "tilmar-exact", table);
    if (Costly(args, table))
        return 0;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ScratchDirectory scratch("/tmp/tilmar-exact-fuzz-XXXXXX");
    EmptyWorkingDirectory();
    {
        std::ofstream file("t.csv", std::ios::binary);
        file << table;
    }

    std::istringstream in(table);
    std::ostringstream progress;
    int status;
    {
        QuietStandardOutput quiet;
        StreamRedirect inRedirect(std::cin, in.rdbuf());
        StreamRedirect errRedirect(std::cerr, progress.rdbuf());
        try {
            status = ExactMain(static_cast<int>(args.size()), argv.data());
        } catch (const std::bad_alloc&) {
            status = 1;
        }
    }

    FUZZ_CHECK(status == 0 || status == 1 || status == 2, "exit status " + std::to_string(status));
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        FUZZ_CHECK(name.find(".tilmar-unfinished-") == std::string::npos, "a temporary was left: " + name);
        if (status == 1)
            FUZZ_CHECK(name == "t.csv", "a failed run left " + name + "; " + progress.str());
    }
    if (status == 1)
        FUZZ_CHECK(ReadWhole("t.csv") == table, "a failed run changed its input; " + progress.str());
    return 0;
}
