/*
 * Turns the argument list into a TilmarSettings, checks it, loads the sample and passes everything
 * to RunSequence. The option table holds handlers that write straight into the settings, so
 * scanning the arguments is what fills them. The same table, sorted by letter, supplies the help
 * text. Each check that fails ends the run with status 1 before the solver starts, and the order
 * runs from cheap to costly: options, leftover words, help, file names, sample, output.
 */
#include "programs/tilmar/CommandLine.h"

#include "text/Progress.h"
#include "text/TextFormat.h"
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

void WriteHelp(const tilmar::OptionTable& options)
{
    for (const char* line : kHelpHead)
        ProgressLine(line);
    for (const std::string& line : tilmar::OptionHelp(HelpOrder(options), 14))
        ProgressLine(line);
}

} // namespace

// The handlers capture `s` by reference, so it must outlive the returned table and stay at the
// same address. The help strings, by contrast, are built here from the values `s` holds now, so
// call this before scanning if they are to name the defaults.
tilmar::OptionTable TilmarOptions(TilmarSettings& s)
{
    // In this order the letters make the option string "a:fi:n:o:h".
    return {
        {{}, 'a', "ACCURACY", "Set accuracy",
         [&s](const tilmar::OptionValue& v) { ScanDecimalArgument(v.text, s.run.accuracy); },
         "the requested accuracy (default " + tilmar::Shortest(s.run.accuracy) +
             "): the optimality test is met within N \\(mu ACCURACY."},
        {{}, 'f', {}, "Enable full output (detailed process info)",
         [&s](const tilmar::OptionValue&) { s.run.fullOutput = true; },
         "full output: the complete model tables, the observation classes, the\n"
         "per-iteration reports and the conv:: table."},
        {{}, 'i', "FILE", "Read sample input from FILE", [&s](const tilmar::OptionValue& v) { s.input = v.text; },
         "read the sample from FILE (default: standard input)."},
        {{}, 'n', "ITERS", "Set maximum number of iterations to ITERS",
         [&s](const tilmar::OptionValue& v) { ScanIntegerArgument(v.text, s.run.maxIterations); },
         "at most ITERS iterations (default " + std::to_string(s.run.maxIterations) + ")."},
        {{}, 'o', "FILE", "Write solution output to FILE",
         [&s](const tilmar::OptionValue& v) { s.run.outputName = v.text; },
         "write the output to FILE (default: standard output)."},
        {{}, 'h', {}, "Show this help text", [&s](const tilmar::OptionValue&) { s.help = true; },
         "the help text, on standard error, whose first line names the version; status 0."},
    };
}

// Works on its own copy, so the caller's table keeps the order behind the option string: a, f, i,
// n, o, h becomes a, f, h, i, n, o here.
tilmar::OptionTable HelpOrder(tilmar::OptionTable options)
{
    std::sort(options.begin(), options.end(),
              [](const tilmar::Option& a, const tilmar::Option& b) { return a.letter < b.letter; });
    return options;
}

int TilmarMain(int argc, char** argv)
{
    // Must come before anything is written to stderr, since setvbuf is valid only on an unused
    // stream.
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    TilmarSettings settings;
    // Built before the scan, so "-n 5 -h" still reports the default of 100 iterations.
    const tilmar::OptionTable options = TilmarOptions(settings);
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
    if (settings.help) {
        WriteHelp(options);
        return 0;
    }

    // An output that is the input would be emptied before it is read; the
    // names are compared before anything is read.
    const char* const outputName = settings.run.outputName;
    // A missing -i is entered as "-", and a missing -o adds no output to compare. An empty result
    // means no clash.
    const std::string clash =
        FileClash({{"-i", settings.input != nullptr ? settings.input : "-"}},
                  outputName != nullptr ? std::vector<RunFile>{{"-o", outputName}} : std::vector<RunFile>{});
    if (!clash.empty()) {
        ProgressLine("tilmar: " + clash);
        return 1;
    }

    std::vector<SampleRecord> sample;
    int N = 0;
    int K = 0;
    if (!ReadInput("tilmar", settings.input, true, sample, N, K))
        return 1;

    // Opened after the sample is read, so a run that fails on its input leaves an existing output
    // file untouched.
    std::unique_ptr<std::ofstream> outFile;
    if (!OpenOutput("tilmar", outputName, true, outFile))
        return 1;
    return RunSequence(settings.run, std::move(outFile), std::move(sample), N, K);
}

} // namespace tilmar::icm
