#include "programs/exact/ExactCommandLine.h"

#include "text/Progress.h"
#include "engine/SolutionListing.h"
#include "text/TextFormat.h"
#include "exact/ActiveSetNewton.h"
#include "sample/DecimalNumber.h"
#include "front/OptionScanner.h"
#include "front/RunFiles.h"
#include "model/CCRICsolver.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kHelpText[] = {
    "TILMAR-EXACT - the certified maximum-likelihood cumulative incidence from interval-censored data",
    "Competing Risks Interval Censoring Solver, constrained Newton method",
    "",
    "Usage: tilmar-exact [OPTIONS]",
    "Example: tilmar-exact -i sample.txt -o solution.txt",
    "",
    "Options:",
    "  -a GAP      Relative gap: stop when the certified gap to the maximum is",
    "              at most GAP * max(1, |log-likelihood|) (default 1e-10)",
    "  -h          Show this help text",
    "  -i FILE     Read sample input from FILE",
    "  -n ITERS    Set maximum number of Newton iterations to ITERS (default 1000)",
    "  -o FILE     Write solution output to FILE",
};

const char kUsageHint[] = "Type tilmar-exact -h to get help on usage";

// The model tables report, the certified solve and the solution listing.
int Run(const NewtonSettings& settings, std::ostream& out, std::vector<SampleRecord> sample, int N,
        int K)
{
    CCRICsolver model;
    model.fOutput = &out;
    model.SetSample(sample.data(), N, K);
    std::vector<SampleRecord>().swap(sample);

    std::unique_ptr<CMixtureProblem> problem;
    {
        MixtureTables tables = MixtureTables::FromModel(model);
        problem = std::make_unique<CMixtureProblem>(tables);
    }
    NewtonResult result = SolveMixture(*problem, settings, [](const NewtonIteration& it) {
        ProgressLine("Iteration " + std::to_string(it.iteration) + "; support " +
                     std::to_string(it.supportSize) + "; certified gap " + FormatDouble(it.gap));
    });

    std::vector<std::vector<double>> values;
    problem->Estimate(result.mass.data(), values);
    DistHolder dist(model);
    for (int k = 0; k < K; ++k) {
        std::copy(values[k].begin(), values[k].end(), dist.Get()[k]);
    }
    WriteSolutionListing(out, K, model.fDistSize.get(), dist.Get());

    ProgressLine("Log-likelihood " + FormatDouble(result.logLikelihood, 15) + "; certified gap " +
                 FormatDouble(result.gap) + "; iterations " + std::to_string(result.iterations));
    switch (result.outcome) {
    case NewtonOutcome::Converged:
        return 0;
    case NewtonOutcome::IterationLimit:
        ProgressLine("tilmar-exact: the iteration limit of " + std::to_string(settings.maxIterations) +
                     " ended the run before the certified gap met the tolerance");
        return 2;
    case NewtonOutcome::NoProgress:
        break;
    }
    ProgressLine("tilmar-exact: no step raises the log-likelihood in double precision, and the "
                 "certified gap has not met the tolerance");
    return 2;
}

} // namespace

int ExactMain(int argc, char** argv)
{
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    NewtonSettings settings;
    bool helpRequested = false;
    const char* inputName = nullptr;
    const char* outputName = nullptr;

    int letter;
    while ((letter = NextOption(argc, argv, "a:i:n:o:h")) != -1) {
        switch (letter) {
        case '?':
            ProgressLine(kUsageHint);
            return 1;
        case 'a':
            ScanDecimalArgument(optionArgument, settings.gapTolerance);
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
        for (const char* line : kHelpText) {
            ProgressLine(line);
        }
        return 0;
    }

    std::vector<SampleRecord> sample;
    int N = 0;
    int K = 0;
    if (!ReadInput("tilmar-exact", inputName, false, sample, N, K)) {
        return 1;
    }

    std::unique_ptr<std::ofstream> outFile;
    if (!OpenOutput("tilmar-exact", outputName, false, outFile)) {
        return 1;
    }
    const int status = Run(settings, outFile ? *outFile : std::cout, std::move(sample), N, K);
    return CloseOutput("tilmar-exact", std::move(outFile), outputName) ? status : 1;
}
