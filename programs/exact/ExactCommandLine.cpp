#include "programs/exact/ExactCommandLine.h"

#include "front/DistinctFiles.h"
#include "front/OptionScanner.h"
#include "front/OutputFile.h"
#include "front/RunFiles.h"
#include "programs/exact/EstimateOutput.h"
#include "programs/exact/ExactOptions.h"
#include "sample/SampleReader.h"
#include "sample/TableReader.h"
#include "text/Progress.h"
#include "text/TextFormat.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"
#include "tilmar/Summary.h"
#include "tilmar/Version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tilmar {

namespace {

const char kProgram[] = "tilmar-exact";

const char kUsageHint[] = "Type tilmar-exact --help to get help on usage";

InputFormat FormatOf(const ExactSettings& settings)
{
    if (settings.format)
        return *settings.format;
    const std::string name = settings.input.value_or("");
    auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (endsWith(".csv") || endsWith(".CSV"))
        return InputFormat::Csv;
    if (endsWith(".tsv") || endsWith(".tab") || endsWith(".TSV"))
        return InputFormat::Tsv;
    return InputFormat::Text;
}

// Reads and checks the observations; throws InputError.
tilmar::Observations ReadObservations(const ExactSettings& settings, std::istream& in, const std::string& source)
{
    const InputFormat format = FormatOf(settings);
    if (format != InputFormat::Text) {
        tilmar::TableSettings table = settings.table;
        table.format = format == InputFormat::Tsv ? tilmar::TableFormat::Tsv : tilmar::TableFormat::Csv;
        table.source = source;
        table.threads = settings.bootstrap.threads;
        return tilmar::ReadTable(in, table);
    }
    if (!settings.table.weight.empty() || !settings.table.group.empty())
        throw tilmar::InputError(source + ": the text format has no columns; --weight and --group need a "
                                 "table (--format csv or tsv)");
    std::vector<SampleRecord> sample;
    int N = 0;
    int K = 0;
    std::string error;
    if (!ReadSample(in, sample, N, K, error, true) || !ValidateSample(sample.data(), N, K, error, true))
        throw tilmar::InputError(source + ": " + error);
    if (N == 0)
        throw tilmar::InputError(source + ": header, field N: the sample has 0 records, so there is nothing "
                                 "to estimate");
    if (settings.table.causes > K)
        K = settings.table.causes;
    return ToObservations(sample, K, source);
}

// Opens the input (a file, or standard input), refusing a directory.
std::istream* OpenInput(const ExactSettings& settings, std::unique_ptr<std::ifstream>& file, std::string& source)
{
    struct stat status;
    if (!settings.input || *settings.input == "-") {
        source = "standard input";
        if (fstat(0, &status) == 0 && S_ISDIR(status.st_mode)) {
            ReportFailure(kProgram, source, "cannot read: Is a directory");
            return nullptr;
        }
        return &std::cin;
    }
    source = *settings.input;
    errno = 0;
    if (stat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        ReportFailure(kProgram, source, "cannot open for reading: Is a directory");
        return nullptr;
    }
    file = std::make_unique<std::ifstream>(source, std::ios::binary);
    if (!file->is_open()) {
        ReportFailure(kProgram, source, std::string("cannot open for reading: ") +
                                            (errno != 0 ? std::strerror(errno) : "reason unknown"));
        return nullptr;
    }
    return file.get();
}

// The samples of a run, read, checked and reduced.
struct RunInput {
    tilmar::Observations data; // the rows, kept only to permute them for --compare
    std::vector<std::string> groupNames;
    std::vector<std::string> causeNames;
    std::vector<tilmar::ReducedSample> samples;

    bool Grouped() const { return !groupNames.empty(); }
    // What the progress lines and messages of group g begin with.
    std::string Prefix(size_t g) const { return Grouped() ? "Group " + ShowBytes(groupNames[g]) + ": " : ""; }
};

// Reads, checks and reduces the input; false after the message.
bool LoadSamples(const ExactSettings& settings, RunInput& input)
{
    std::unique_ptr<std::ifstream> file;
    std::string source;
    std::istream* in = OpenInput(settings, file, source);
    if (in == nullptr)
        return false;
    try {
        input.data = ReadObservations(settings, *in, source);
        file.reset();
        input.groupNames = input.data.groupNames;
        input.causeNames = input.data.causeNames;
        input.samples = tilmar::ReduceGroups(input.data, settings.bootstrap.threads);
    } catch (const tilmar::InputError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return false;
    }
    if (settings.compare == 0)
        input.data = tilmar::Observations();
    return true;
}

// Opens the outputs, so that one that cannot be made is reported before the
// solve; false after the message.
bool OpenOutputs(OutputFile& output, std::optional<OutputFile>& summary)
{
    for (OutputFile* made : {&output, summary ? &*summary : nullptr}) {
        if (made != nullptr && !made->Open()) {
            ProgressLine(std::string(kProgram) + ": " + made->Error());
            return false;
        }
    }
    return true;
}

// The estimate of each group; returns the status: 2 when one ended
// unconverged, else 0. A sample that neither intervals nor the tables need
// is handed to its solve, which frees it as it goes.
int FitSamples(const ExactSettings& settings, RunInput& input, std::vector<tilmar::GroupFit>& fits)
{
    const bool kept = settings.intervals || settings.tables;
    int status = 0;
    for (size_t g = 0; g < input.samples.size(); ++g) {
        const std::string prefix = input.Prefix(g);
        tilmar::SolverOptions solve = settings.solve;
        if (!settings.quiet) {
            solve.progress = [&prefix](const tilmar::Progress& p) {
                ProgressLine(prefix + "Iteration " + std::to_string(p.iteration) + "; support " +
                             std::to_string(p.supportSize) + "; certified gap " + FormatDouble(p.certifiedGap));
            };
        }
        tilmar::GroupFit entry{input.Grouped() ? input.groupNames[g] : std::string(),
                               kept ? tilmar::EstimateReduced(input.samples[g], solve, input.causeNames)
                                    : tilmar::EstimateReduced(std::move(input.samples[g]), solve, input.causeNames),
                               std::nullopt};
        const tilmar::Fit& fit = entry.fit;
        if (!settings.quiet)
            ProgressLine(prefix + "Log-likelihood " + FormatDouble(fit.logLikelihood, 15) + "; certified gap " +
                         FormatDouble(fit.certifiedGap) + "; iterations " + std::to_string(fit.iterations));
        if (fit.outcome != tilmar::Outcome::Converged) {
            ProgressLine(std::string(kProgram) + ": " + prefix + fit.message);
            status = 2;
        }
        fits.push_back(std::move(entry));
    }
    return status;
}

// The bands of each group's estimate; returns the status: 2 when every
// replicate of a group ended unconverged, else 0. Throws InputError for
// settings that do not fit a sample (m above its records).
int AddBands(const ExactSettings& settings, const RunInput& input, std::vector<tilmar::GroupFit>& fits)
{
    int status = 0;
    for (size_t g = 0; g < input.samples.size(); ++g) {
        const std::string prefix = input.Prefix(g);
        tilmar::BootstrapSettings bootstrap = settings.bootstrap;
        if (!settings.quiet)
            bootstrap.progress = [&prefix](int done, int total) {
                ProgressLine(prefix + "Intervals: " + std::to_string(done) + " of " + std::to_string(total) +
                             " replicates done");
            };
        const tilmar::Bands& bands =
            *(fits[g].bands = tilmar::BootstrapIncidence(input.samples[g], fits[g].fit, bootstrap, settings.solve));
        const int replicates = bands.replicates * static_cast<int>(bands.sizes.size());
        // Every replicate unconverged leaves bands of [0, 1]: written, but
        // the run did not do what was asked.
        if (replicates > 0 && bands.leftOut == replicates) {
            ProgressLine(std::string(kProgram) + ": " + prefix + "Intervals: none of the " +
                         std::to_string(bands.leftOut) + " replicates converged, so every interval is [0, 1]");
            status = 2;
        } else if (bands.leftOut > 0 && !settings.quiet) {
            ProgressLine(prefix + "Intervals: " + std::to_string(bands.leftOut) +
                         " replicates did not converge and are left out");
        }
    }
    return status;
}

// The permutation test of the groups; returns the status: 2 when it ended
// unconverged, else 0. Throws InputError for groups that cannot be compared.
int CompareSamples(const ExactSettings& settings, const RunInput& input, std::optional<tilmar::Comparison>& comparison)
{
    tilmar::CompareSettings compare;
    compare.permutations = settings.compare;
    if (settings.statistic)
        compare.statistic = *settings.statistic;
    compare.seed = settings.bootstrap.seed;
    compare.threads = settings.bootstrap.threads;
    if (!settings.quiet)
        compare.progress = [](int done, int total) {
            ProgressLine("Comparison: " + std::to_string(done) + " of " + std::to_string(total) +
                         " permutations done");
        };
    comparison = tilmar::CompareGroups(input.data, compare, settings.solve);
    if (comparison->outcome != tilmar::Outcome::Converged) {
        ProgressLine(std::string(kProgram) + ": Comparison: " + comparison->message);
        return 2;
    }
    if (settings.quiet)
        return 0;
    if (compare.statistic == tilmar::CompareStatistic::LikelihoodRatio)
        ProgressLine("Comparison: likelihood ratio " + FormatDouble(comparison->statistic, 15) + "; p-value " +
                     FormatDouble(comparison->pValue));
    else
        ProgressLine("Comparison: " + std::string(tilmar::StatisticName(compare.statistic)) + " chi-square " +
                     FormatDouble(comparison->statistic, 15) + " on " + std::to_string(comparison->df) +
                     " df; p-value " + FormatDouble(comparison->pValue) + " (permutations), " +
                     FormatDouble(comparison->asymptoticPValue) + " (chi-square)");
    return 0;
}

// Writes the estimate (or the tables) and the summary, and puts them in
// place; false after the message. The samples go once the estimate is out.
bool WriteOutputs(const ExactSettings& settings, RunInput& input, const std::vector<tilmar::GroupFit>& fits,
                  const std::optional<tilmar::Comparison>& comparison, OutputFile& output,
                  std::optional<OutputFile>& summary)
{
    bool written = true;
    if (settings.tables) {
        OutputFileStream stream(output);
        try {
            WriteTablesAndListing(stream, input.samples[0], fits[0].fit);
        } catch (const std::ios_base::failure&) {
        }
        written = stream.Finish();
    } else {
        // The reduced samples are not needed for the table: they go first.
        input.samples.clear();
        const TableSink sink = [&output](std::string_view bytes) { return output.Write(bytes); };
        written = settings.timesGiven ? WriteTimesTable(fits, input.Grouped(), settings.bootstrap.times, sink)
                                      : WriteEstimateTable(fits, input.Grouped(), sink);
    }
    input.samples.clear();
    written = written && (!summary || summary->Write(tilmar::SummaryJson(fits, input.Grouped(), settings.solve,
                                                                             comparison ? &*comparison : nullptr)));
    written = written && output.Commit() && (!summary || summary->Commit());
    if (!written) {
        const OutputFile& failed = !output.Error().empty() ? output : *summary;
        ProgressLine(std::string(kProgram) + ": " + failed.Error());
    }
    return written;
}

int Run(const ExactSettings& settings)
{
    // Everything the solves need is read, checked and reduced before any
    // output is opened; each output is put in place whole after its last
    // byte, or not at all.
    RunInput input;
    if (!LoadSamples(settings, input))
        return 1;
    OutputFile output(settings.output.value_or("-"));
    std::optional<OutputFile> summary;
    if (settings.summary)
        summary.emplace(*settings.summary);
    if (!OpenOutputs(output, summary))
        return 1;

    std::vector<tilmar::GroupFit> fits;
    int status = FitSamples(settings, input, fits);
    std::optional<tilmar::Comparison> comparison;
    try {
        // Intervals need an estimate to centre on: none when a fit ended
        // unconverged (the status says so already).
        if (settings.intervals && status != 0) {
            if (!settings.quiet)
                ProgressLine("Intervals: none, as the estimate did not converge");
        } else if (settings.intervals) {
            status = AddBands(settings, input, fits);
        }
        if (settings.compare > 0)
            status = std::max(status, CompareSamples(settings, input, comparison));
    } catch (const tilmar::InputError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return 1;
    }
    input.data = tilmar::Observations();
    return WriteOutputs(settings, input, fits, comparison, output, summary) ? status : 1;
}

} // namespace

int ExactMain(int argc, char** argv)
{
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#ifdef __GLIBC__
    // Arrays above 256 KiB are mapped on their own and given back when freed.
    // The C library would raise that bound as such arrays are freed, and keep
    // the freed stages of a sample of a million rows beside the next stage.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    ExactSettings settings;
    const OptionTable options = ExactOptions(settings);
    try {
        ScanSettings(argc, argv, options, settings);
    } catch (const UsageError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        ProgressLine(kUsageHint);
        return 1;
    }
    if (settings.help || settings.version) {
        if (settings.help)
            std::cout << ExactHelp(options);
        else
            std::cout << "tilmar-exact " TILMAR_VERSION_STRING "\n";
        std::cout.flush();
        if (!std::cout) {
            ReportFailure(kProgram, "standard output", "the help could not be written in full");
            return 1;
        }
        return 0;
    }
    return Run(settings);
}

} // namespace tilmar
