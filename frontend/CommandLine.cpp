/*
 * Turns tilmar's command line into one run and its exit status. TilmarMain scans all options
 * first, then either prints the help or reads and checks the sample, opens the output and hands
 * both to RunSequence, whose result it returns. An unknown option, a leftover word, a bad sample
 * or an output that cannot be opened ends the run with status 1 before the next step starts.
 */
#include "frontend/CommandLine.h"

#include "engine/Progress.h"
#include "frontend/DecimalNumber.h"
#include "frontend/OptionScanner.h"
#include "frontend/RunSequence.h"
#include "frontend/SampleReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each entry goes out as one ProgressLine. The list is separate from the option string in
// TilmarMain, so a new option has to be added to both.
const char* const kHelpText[] = {
    "TILMAR - nonparametric maximum-likelihood cumulative incidence from interval-censored data",
    "Competing Risks Interval Censoring Solver",
    "",
    "Usage: tilmar [OPTIONS]",
    "Example: tilmar -i sample.txt -o solution.txt",
    "",
    "Options:",
    "  -a ACCURACY Set accuracy",
    "  -f          Enable full output (detailed process info)",
    "  -h          Show this help text",
    "  -i FILE     Read sample input from FILE",
    "  -n ITERS    Set maximum number of iterations to ITERS",
    "  -o FILE     Write solution output to FILE",
};

const char kUsageHint[] = "Type tilmar -h to get help on usage";

// "tilmar: FILE: what", where FILE names the input or output.
void ReportFailure(const std::string& source, const std::string& what)
{
    ProgressLine("tilmar: " + source + ": " + what);
}

std::string Reason(int error)
{
    return error != 0 ? std::strerror(error) : "reason unknown";
}

// Reads and checks the sample from the -i file, or from standard input when
// `inputName` is null. The file is closed before the result is reported.
bool ReadInput(const char* inputName, std::vector<SampleRecord>& sample, int& N, int& K)
{
    std::unique_ptr<std::ifstream> inFile;
    if (inputName != nullptr) {
        ProgressLine(std::string("Constructing inFile(") + inputName + ")");
        // Cleared so that the reason reported below cannot come from an earlier call.
        errno = 0;
        inFile = std::make_unique<std::ifstream>(inputName);
        if (!inFile->is_open()) {
            ReportFailure(inputName, "cannot open for reading: " + Reason(errno));
            return false;
        }
    } else {
        ProgressLine("Reading input from stdin");
    }
    ProgressLine("Reading sample data from inFile");
    std::string error;
    // The sample is validated only after it was read without error, so `error` holds the message
    // of the step that failed.
    const bool good = ReadSample(inFile ? *inFile : std::cin, sample, N, K, error) &&
                      ValidateSample(sample.data(), N, K, error);
    if (inFile) {
        ProgressLine("Destructing inFile");
        inFile.reset();
    }
    if (!good)
        ReportFailure(inputName != nullptr ? inputName : "standard input", error);
    return good;
}

} // namespace

int TilmarMain(int argc, char** argv)
{
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    RunSettings settings{0.001, 100, false};
    bool helpRequested = false;
    const char* inputName = nullptr;
    const char* outputName = nullptr;

    int letter;
    // A colon marks the letters that take an argument. For "tilmar -n 50 -f x" the scan handles -n
    // with "50", then -f, and stops at x with optionIndex 4; as argc is 5, x is reported as a
    // leftover word.
    while ((letter = NextOption(argc, argv, "a:fi:n:o:h")) != -1) {
        switch (letter) {
        case '?':
            ProgressLine(kUsageHint);
            return 1;
        case 'a':
            ScanDecimalArgument(optionArgument, settings.accuracy);
            break;
        case 'f':
            settings.fullOutput = true;
            break;
        case 'h':
            // Only noted here, so the rest of the line is still scanned: an unknown option after
            // -h still gives status 1 and no help text.
            helpRequested = true;
            break;
        case 'i':
            // Just the pointer is kept, so a repeated -i replaces the earlier name and only the
            // last file is read.
            inputName = optionArgument;
            break;
        case 'n':
            ScanIntegerArgument(optionArgument, settings.maxIterations);
            break;
        case 'o':
            outputName = optionArgument;
            break;
        default:
            break;
        }
    }
    // A word left over fails the run, even when the help was asked for.
    if (optionIndex < argc) {
        ProgressLine(std::string("The option ") + argv[optionIndex] + " is not a valid option");
        ProgressLine(kUsageHint);
        return 1;
    }
    if (helpRequested) {
        for (const char* line : kHelpText)
            ProgressLine(line);
        return 0;
    }

    std::vector<SampleRecord> sample;
    int N = 0;
    int K = 0;
    // Reading comes before the output is opened, because opening empties an existing file: a bad
    // sample thus leaves an earlier solution as it was.
    if (!ReadInput(inputName, sample, N, K))
        return 1;

    std::unique_ptr<std::ofstream> outFile;
    if (outputName != nullptr) {
        ProgressLine(std::string("Constructing outFile(") + outputName + ")");
        errno = 0;
        outFile = std::make_unique<std::ofstream>(outputName);
        if (!outFile->is_open()) {
            ReportFailure(outputName, "cannot open for writing: " + Reason(errno));
            return 1;
        }
    } else {
        ProgressLine("Writing output to stdout");
    }
    settings.outputName = outputName;
    // The stream and the sample are moved into the call and must not be used here afterwards; a
    // null stream means standard output.
    return RunSequence(settings, std::move(outFile), std::move(sample), N, K);
}
