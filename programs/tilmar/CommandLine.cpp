#include "programs/tilmar/CommandLine.h"

#include "text/Progress.h"
#include "sample/DecimalNumber.h"
#include "front/DistinctFiles.h"
#include "front/OptionScanner.h"
#include "front/RunFiles.h"
#include "programs/tilmar/RunSequence.h"
#include "tilmar/Version.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tilmar::icm {

namespace {

const char* const kHelpHead[] = {
    "TILMAR " TILMAR_VERSION_STRING " - nonparametric maximum-likelihood cumulative incidence from interval-censored data",
    "Competing Risks Interval Censoring Solver",
    "",
    "Usage: tilmar [OPTIONS]",
    "Example: tilmar -i sample.txt -o solution.txt",
    "",
    "Options:",
};

const char kUsageHint[] = "Type tilmar -h to get help on usage";

// The help lists the options in the order of their letters.
void WriteHelp(tilmar::OptionTable options)
{
    for (const char* line : kHelpHead)
        ProgressLine(line);
    std::sort(options.begin(), options.end(),
              [](const tilmar::Option& a, const tilmar::Option& b) { return a.letter < b.letter; });
    for (const std::string& line : tilmar::OptionHelp(options, 14))
        ProgressLine(line);
}

} // namespace

int TilmarMain(int argc, char** argv)
{
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    RunSettings settings{0.001, 100, false};
    bool helpRequested = false;
    const char* inputName = nullptr;
    const char* outputName = nullptr;

    // In this order the letters make the option string "a:fi:n:o:h".
    const tilmar::OptionTable options = {
        {{}, 'a', "ACCURACY", "Set accuracy",
         [&](const tilmar::OptionValue& v) { ScanDecimalArgument(v.text, settings.accuracy); }},
        {{}, 'f', {}, "Enable full output (detailed process info)",
         [&](const tilmar::OptionValue&) { settings.fullOutput = true; }},
        {{}, 'i', "FILE", "Read sample input from FILE", [&](const tilmar::OptionValue& v) { inputName = v.text; }},
        {{}, 'n', "ITERS", "Set maximum number of iterations to ITERS",
         [&](const tilmar::OptionValue& v) { ScanIntegerArgument(v.text, settings.maxIterations); }},
        {{}, 'o', "FILE", "Write solution output to FILE", [&](const tilmar::OptionValue& v) { outputName = v.text; }},
        {{}, 'h', {}, "Show this help text", [&](const tilmar::OptionValue&) { helpRequested = true; }},
    };
    if (!tilmar::ScanLetterOptions(argc, argv, options)) {
        ProgressLine(kUsageHint);
        return 1;
    }
    // A word left over fails the run, even when the help was asked for.
    if (optionIndex < argc) {
        ProgressLine(std::string("The option ") + argv[optionIndex] + " is not a valid option");
        ProgressLine(kUsageHint);
        return 1;
    }
    if (helpRequested) {
        WriteHelp(options);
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
