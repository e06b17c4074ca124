// Fuzz target: the option scanner with the whole front end.
//
// Input: the command-line words, one per line, then a NUL byte, then the text
// that the program finds on standard input and, as the file "s", in its
// working directory. The program runs in-process (TilmarMain) inside a
// directory of its own, emptied before every input; every '/' in a word
// becomes '_', so no name can reach outside that directory. The scanner's
// program-wide state is reset before every run.
//
// Checks: the exit status is 0 or 1; 0 only after "Cleanup"; a run that fails
// before the output is opened leaves no file behind but "s", unchanged.
// Inputs that would ask for more than 100 iterations, or samples of more than
// 256 records or 16 causes, are not run: they only take time.

#include "programs/tilmar/CommandLine.h"
#include "front/OptionScanner.h"
#include "sample/SampleReader.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

namespace fs = std::filesystem;

void ResetScanner()
{
    optionIndex = 1;
    optionArgument = nullptr;
    optionLetter = 0;
}

// The iteration limit that the front end will use, found with a scan of its
// own table.
int IterationLimit(int argc, char** argv)
{
    TilmarSettings settings;
    ResetScanner();
    const int saved = optionErrors;
    optionErrors = 0;
    ScanLetterOptions(argc, argv, TilmarOptions(settings));
    optionErrors = saved;
    ResetScanner();
    return settings.run.maxIterations;
}

bool SmallSample(const std::string& text)
{
    std::istringstream in(text);
    std::vector<SampleRecord> sample;
    int N = 0, K = 0;
    std::string error;
    return !ReadSample(in, sample, N, K, error) || (N <= 256 && K <= 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string sampleText;
    std::vector<std::string> args = FuzzArguments(input, "tilmar", sampleText);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    if (IterationLimit(argc, argv.data()) > 100 || !SmallSample(sampleText))
        return 0;

    ScratchDirectory scratch("/tmp/tilmar-fuzz-XXXXXX");
    EmptyWorkingDirectory();
    {
        std::ofstream file("s", std::ios::binary);
        file << sampleText;
    }

    std::istringstream in(sampleText);
    DiscardBuffer discard;
    std::ostringstream progress;
    int status;
    {
        StreamRedirect inRedirect(std::cin, in.rdbuf());
        StreamRedirect outRedirect(std::cout, &discard);
        StreamRedirect errRedirect(std::cerr, progress.rdbuf());
        ResetScanner();
        try {
            status = TilmarMain(argc, argv.data());
        } catch (const std::bad_alloc&) {
            status = 1;
        }
    }

    const std::string log = progress.str();
    FUZZ_CHECK(status == 0 || status == 1, "exit status " + std::to_string(status));
    if (status == 0)
        FUZZ_CHECK(log.find("Usage: tilmar") != std::string::npos ||
                       (log.size() >= 8 && log.compare(log.size() - 8, 8, "Cleanup\n") == 0),
                   "status 0 without the help or a finished run");
    if (status == 1 && log.find("Constructing outFile(") == std::string::npos) {
        for (const fs::directory_entry& entry : fs::directory_iterator("."))
            FUZZ_CHECK(entry.path().filename() == "s", "a failed run left " + entry.path().string());
        FUZZ_CHECK(ReadWhole("s") == sampleText, "a failed run changed its input");
    }
    return 0;
}
