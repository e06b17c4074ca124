#include "programs/tilmar/CommandLine.h"

#include "text/Progress.h"
#include "sample/DecimalNumber.h"
#include "front/DistinctFiles.h"
#include "front/OptionScanner.h"
#include "front/RunFiles.h"
#include "programs/tilmar/RunSequence.h"
#include "tilmar/Version.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tilmar::icm {

namespace {

const char* const kHelpText[] = {
    "TILMAR " TILMAR_VERSION_STRING " - nonparametric maximum-likelihood cumulative incidence from interval-censored data",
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

} // namespace

int TilmarMain(int argc, char** argv)
{
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    RunSettings settings{0.001, 100, false};
    bool helpRequested = false;
    const char* inputName = nullptr;
    const char* outputName = nullptr;

    int letter;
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
            helpRequested = true;
            break;
        case 'i':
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

    // An output that is the input would be emptied before it is read; the
    // names are compared before anything is read.
    const std::string clash =
        FileClash({{"-i", inputName != nullptr ? inputName : "-"}}, outputName != nullptr
                                                                      ? std::vector<RunFile>{{"-o", outputName}}
                                                                      : std::vector<RunFile>{});
    if (!clash.empty()) {
        ProgressLine("tilmar: " + clash);
        return 1;
    }

    std::vector<SampleRecord> sample;
    int N = 0;
    int K = 0;
    if (!ReadInput("tilmar", inputName, true, sample, N, K))
        return 1;

    std::unique_ptr<std::ofstream> outFile;
    if (!OpenOutput("tilmar", outputName, true, outFile))
        return 1;
    settings.outputName = outputName;
    return RunSequence(settings, std::move(outFile), std::move(sample), N, K);
}

} // namespace tilmar::icm
