#include "programs/exact/ExactCommandLine.h"

#include "front/DistinctFiles.h"
#include "front/OptionScanner.h"
#include "front/OutputFile.h"
#include "front/RunFiles.h"
#include "programs/exact/EstimateOutput.h"
#include "sample/DecimalNumber.h"
#include "sample/SampleReader.h"
#include "sample/TableReader.h"
#include "text/Progress.h"
#include "text/TextFormat.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"
#include "tilmar/Summary.h"
#include "tilmar/Version.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tilmar {

namespace {

const char kProgram[] = "tilmar-exact";

const char kHelpHead[] =
    "Usage: tilmar-exact [OPTIONS] [FILE]\n"
    "The certified maximum-likelihood estimate of the cumulative incidence of\n"
    "each cause from interval-censored competing-risks data, by a constrained\n"
    "Newton method. Reads FILE (or -i FILE; standard input when neither) and\n"
    "writes the estimate table to standard output (or -o FILE).\n"
    "Example: tilmar-exact data.csv > estimate.csv\n";

const char kHelpTail[] =
    "\n"
    "Tables (csv, tsv) have a header line naming the columns; fields may be quoted\n"
    "as RFC 4180 has it. Values as R writes them, with the conventions of\n"
    "Surv(left, right, type = \"interval2\"):\n"
    "  left < right    an event of the cause in (left, right]\n"
    "  left = right    an event of the cause at exactly that time\n"
    "  left NA         (or empty, or -Inf) the event happened by right\n"
    "  right NA        (or empty, or Inf) event-free up to left; cause NA, empty or 0\n"
    "Causes are the integers 1..K or labels (numbered in sorted order); NA, empty\n"
    "or 0 means no event. A weight is a finite number >= 0; rows of weight 0 are\n"
    "left out.\n"
    "The text format is tilmar's: N and K, then N records leftTime rightTime\n"
    "leftFlag cause (leftFlag >= 0: leftTime counts; cause 1..K: the event had\n"
    "happened by rightTime; cause < 0: no event).\n"
    "\n"
    "The estimate table has the columns group (with --group), cause, left,\n"
    "right, mass, cif (and lower, upper with intervals): one row per atom (left, right] that carries mass, where\n"
    "the estimate puts that mass without saying where inside; cif is the cause's\n"
    "cumulative incidence at right. Exit status: 0 when the certified gap met the\n"
    "tolerance, 2 when the run ended before, 1 for bad options or input.\n";

// The column of the options' descriptions in the help.
constexpr std::size_t kHelpColumn = 17;

const char kUsageHint[] = "Type tilmar-exact --help to get help on usage";

enum class InputFormat { Text, Csv, Tsv };

struct ExactSettings {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> summary;
    std::optional<InputFormat> format;
    tilmar::TableSettings table;
    tilmar::SolverOptions solve;
    tilmar::BootstrapSettings bootstrap;
    bool intervals = false;      // asked for by --interval, --times or --bootstrap B > 0
    bool bootstrapGiven = false; // --bootstrap B, which decides on intervals alone
    std::optional<std::string> intervalGiven; // the option that named the method
    bool mGiven = false;
    bool timesGiven = false;
    int compare = 0;
    std::optional<tilmar::CompareStatistic> statistic;
    bool tables = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

using tilmar::Option;
using tilmar::OptionTable;
using tilmar::OptionValue;
using tilmar::UsageError;

// A heading of the help: an entry that no word matches.
Option Heading(std::string text)
{
    return {{}, 0, {}, std::move(text), {}};
}

double NonNegative(const OptionValue& value)
{
    return tilmar::DecimalOption(value, "a number >= 0", [](double x) { return x >= 0; });
}

// "t1,t2,...": decimals, each with an optional sign.
std::vector<double> TimesValue(const OptionValue& value)
{
    std::vector<double> times;
    const std::string_view text = value.text;
    size_t begin = 0;
    for (;;) {
        const size_t end = std::min(text.find(',', begin), text.size());
        const std::string field(text.substr(begin, end - begin));
        double time = 0;
        if (!tilmar::WholeDecimal(field, time))
            throw tilmar::BadValue({value.option, field.c_str()},
                                   "a number; give the times as numbers separated by commas, as in --times 12,24,36");
        times.push_back(time);
        if (end == text.size())
            return times;
        begin = end + 1;
    }
}

// A number of causes: a whole number from 1 to the limit of causes.
int CauseCountValue(const OptionValue& value)
{
    std::string_view digits = value.text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (whole && (digits.size() > 7 || std::stol(std::string(digits)) > kMaxCauses))
        throw UsageError("option " + std::string(value.option) + ": " + tilmar::AboveCauseLimit(ShowBytes(value.text)));
    return tilmar::IntegerOption(value, 1);
}

std::uint64_t SeedValue(const OptionValue& value)
{
    const std::string_view text = value.text;
    std::uint64_t seed = 0;
    bool good = !text.empty() && text.size() <= 20;
    for (const char c : text) {
        if (c < '0' || c > '9' || seed > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
            good = false;
            break;
        }
        seed = seed * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!good)
        throw tilmar::BadValue(value, "a whole number from 0 to " + std::to_string(UINT64_MAX));
    return seed;
}

OptionTable InputOptions(ExactSettings& s)
{
    const auto column = [](std::string& target) { return [&target](const OptionValue& v) { target = v.text; }; };
    return {
        Heading("\nInput:"),
        {"--input", 'i', "FILE", "the input, the same as FILE (default: standard input)",
         [&s](const OptionValue& v) { s.input = v.text; }},
        {"--format", 0, "F",
         "text, csv or tsv (default: from the extension, .csv for csv,\n"
         ".tsv or .tab for tsv, text otherwise; text for standard input)",
         [&s](const OptionValue& v) {
             const std::string_view name = v.text;
             if (name == "text")
                 s.format = InputFormat::Text;
             else if (name == "csv")
                 s.format = InputFormat::Csv;
             else if (name == "tsv")
                 s.format = InputFormat::Tsv;
             else
                 throw tilmar::BadValue(v, "text, csv or tsv");
         }},
        {"--left", 0, "NAME", "the column of left ends (default " + s.table.left + ")", column(s.table.left)},
        {"--right", 0, "NAME", "the column of right ends (default " + s.table.right + ")", column(s.table.right)},
        {"--cause", 0, "NAME", "the column of causes (default " + s.table.cause + ")", column(s.table.cause)},
        {"--weight", 0, "NAME", "the column of row weights (default: every row counts once)",
         column(s.table.weight)},
        {"--group", 0, "NAME", "one estimate per distinct value of this column, in sorted order",
         column(s.table.group)},
        {"--causes", 0, "N", "the number of causes, when some have no event in the data",
         [&s](const OptionValue& v) { s.table.causes = CauseCountValue(v); }},
    };
}

OptionTable SolveOptions(ExactSettings& s)
{
    return {
        Heading("\nSolve:"),
        {"--gap", 'a', "GAP",
         "stop when the certified gap to the maximum is at most\n"
         "GAP * max(W, |log-likelihood|), W the total weight (default\n" +
             Shortest(s.solve.gapTolerance) + "; 0: as far as double precision goes)",
         [&s](const OptionValue& v) { s.solve.gapTolerance = NonNegative(v); }},
        {"--iterations", 'n', "ITERS",
         "at most ITERS Newton iterations (default " + std::to_string(s.solve.maxIterations) + ")\n"
         "Both hold for every solve: the estimate, each bootstrap\n"
         "replicate and each permutation of --compare.",
         [&s](const OptionValue& v) { s.solve.maxIterations = tilmar::IntegerOption(v, 0); }},
    };
}

OptionTable IntervalOptions(ExactSettings& s)
{
    return {
        Heading("\nUncertainty:"),
        {"--interval", 0, "M",
         "pointwise intervals by the method M: adaptive (the default:\n"
         "closed-form on exact times and right censoring, else\n"
         "subsampling), closed-form (the Aalen-Johansen interval; exact\n"
         "times and right censoring only), subsampling (m out of n at\n"
         "two m, rescaled at the rate the data show), n-out-of-n (the\n"
         "basic bootstrap), m-out-of-n (--m records, rescaled by\n"
         "(m/n)^(1/3)); the table gains the columns lower and upper",
         [&s](const OptionValue& v) {
             if (!tilmar::IntervalMethodFromName(v.text, s.bootstrap.method))
                 throw tilmar::BadValue(v, "adaptive, closed-form, subsampling, n-out-of-n or m-out-of-n");
             s.intervalGiven = std::string(v.option) + " " + v.text;
         }},
        {"--times", 0, "T,...",
         "the estimate and its interval at these times instead of the\n"
         "atom rows: cause, time, cif_low, cif_high (the range of the\n"
         "estimate there; equal where it is identified), lower, upper",
         [&s](const OptionValue& v) {
             s.bootstrap.times = TimesValue(v);
             s.timesGiven = true;
         }},
        {"--bootstrap", 0, "B", "replicates per size (default " + std::to_string(s.bootstrap.replicates) + "); 0: no intervals",
         [&s](const OptionValue& v) {
             s.bootstrap.replicates = tilmar::IntegerOption(v, 0);
             s.intervals = s.bootstrap.replicates > 0;
             s.bootstrapGiven = true;
         }},
        {"--scheme", 0, "S", "the same as --interval n-out-of-n (n) or m-out-of-n (m)",
         [&s](const OptionValue& v) {
             const std::string_view scheme = v.text;
             if (scheme == "n")
                 s.bootstrap.method = tilmar::IntervalMethod::NOutOfN;
             else if (scheme == "m")
                 s.bootstrap.method = tilmar::IntervalMethod::MOutOfN;
             else
                 throw tilmar::BadValue(v, "n or m");
             s.intervalGiven = std::string(v.option) + " " + v.text;
         }},
        {"--m", 0, "M", "records per replicate for m-out-of-n (default round(n^0.7))",
         [&s](const OptionValue& v) {
             s.bootstrap.m = static_cast<size_t>(tilmar::IntegerOption(v, 1));
             s.mGiven = true;
         }},
        {"--level", 0, "L", "the intervals' level, strictly between 0 and 1 (default " + Shortest(s.bootstrap.level) + ")",
         [&s](const OptionValue& v) {
             s.bootstrap.level =
                 tilmar::DecimalOption(v, "a level strictly between 0 and 1 (0.95 asks for 95% intervals)",
                                       [](double x) { return x > 0 && x < 1; });
         }},
    };
}

// The comparison's options, and those it shares with the intervals: in the
// help, the rest of "Uncertainty".
OptionTable ComparisonOptions(ExactSettings& s)
{
    return {
        {"--compare", 0, "P",
         "with --group: a permutation test of equal cumulative\n"
         "incidence over the groups, from P permutations (in --summary)",
         [&s](const OptionValue& v) { s.compare = tilmar::IntegerOption(v, 1); }},
        {"--statistic", 0, "S",
         "the test of --compare: peto (default; the log-rank family's\n"
         "weight S(t-), per cause and over the causes), logrank (the\n"
         "log-rank weight), or lr (the likelihood ratio of the groups'\n"
         "own estimates)",
         [&s](const OptionValue& v) {
             bool known = false;
             for (tilmar::CompareStatistic statistic :
                  {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::Peto,
                   tilmar::CompareStatistic::LikelihoodRatio})
                 if (std::string_view(v.text) == tilmar::StatisticName(statistic)) {
                     s.statistic = statistic;
                     known = true;
                 }
             if (!known)
                 throw tilmar::BadValue(v, "logrank, peto or lr");
         }},
        {"--seed", 0, "S", "the seed of the replicates and permutations (default " + std::to_string(s.bootstrap.seed) + ")",
         [&s](const OptionValue& v) { s.bootstrap.seed = SeedValue(v); }},
        {"--threads", 0, "T",
         "threads for reading a large table, its reduction, the replicates\n"
         "and the permutations (default: the machine's cores); the results\n"
         "do not depend on it",
         [&s](const OptionValue& v) { s.bootstrap.threads = tilmar::IntegerOption(v, 1); }},
    };
}

OptionTable OutputOptions(ExactSettings& s)
{
    return {
        Heading("\nOutput:"),
        {"--output", 'o', "FILE", "write the estimate to FILE (default: standard output)",
         [&s](const OptionValue& v) { s.output = v.text; }},
        {"--tables", 0, {},
         "write the model tables and the solution listing instead, the\n"
         "form tilmar writes and tilmar-results reads",
         [&s](const OptionValue&) { s.tables = true; }},
        {"--summary", 0, "FILE", "write the fit's summary as JSON to FILE",
         [&s](const OptionValue& v) { s.summary = v.text; }},
        {"--quiet", 'q', {}, "no progress lines on standard error", [&s](const OptionValue&) { s.quiet = true; }},
        {"--help", 'h', {}, "show this help", [&s](const OptionValue&) { s.help = true; }},
        {"--version", 0, {}, "show the version", [&s](const OptionValue&) { s.version = true; }},
    };
}

// The options, in the order of the help; their handlers set `settings`.
OptionTable ExactOptions(ExactSettings& settings)
{
    OptionTable options;
    for (OptionTable part : {InputOptions(settings), SolveOptions(settings), IntervalOptions(settings),
                             ComparisonOptions(settings), OutputOptions(settings)})
        options.insert(options.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return options;
}

// The rules between options, once all are read; throws UsageError.
void CheckSettings(ExactSettings& settings)
{
    if (settings.tables && !settings.table.group.empty())
        throw UsageError("--tables writes the tables of one sample; it does not go with --group");
    // A method or times ask for intervals unless --bootstrap 0 says none.
    if (!settings.bootstrapGiven)
        settings.intervals = settings.intervalGiven || settings.timesGiven;
    if (settings.mGiven && !settings.intervalGiven)
        settings.bootstrap.method = tilmar::IntervalMethod::MOutOfN;
    if (settings.tables && (settings.intervals || settings.timesGiven))
        throw UsageError("--tables writes no intervals; it does not go with --bootstrap, --interval or --times");
    if (settings.mGiven && settings.bootstrap.method != tilmar::IntervalMethod::MOutOfN)
        throw UsageError("--m gives the records per replicate of m-out-of-n; it does not go with " +
                         *settings.intervalGiven);
    std::vector<RunFile> outputs;
    if (settings.output)
        outputs.push_back({"-o", *settings.output});
    if (settings.summary)
        outputs.push_back({"--summary", *settings.summary});
    const std::string clash = FileClash({{"the input", settings.input.value_or("-")}}, outputs);
    if (!clash.empty())
        throw UsageError(clash);
    if (settings.compare > 0 && settings.table.group.empty())
        throw UsageError("--compare tests the groups of --group NAME against each other; give --group");
    if (settings.statistic && settings.compare == 0)
        throw UsageError("--statistic chooses the test of --compare P; give --compare");
}

// Scans the command line into `settings` through `options`, whose handlers
// set it; throws UsageError.
void ScanSettings(int argc, char** argv, const OptionTable& options, ExactSettings& settings)
{
    for (const std::string& operand : tilmar::ScanOptions(argc, argv, options)) {
        if (settings.input)
            throw UsageError("only one input can be given, found " + ShowBytes(operand) + " after " +
                             ShowBytes(*settings.input));
        settings.input = operand;
    }
    CheckSettings(settings);
}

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
            std::cout << tilmar::HelpText(kHelpHead, options, kHelpColumn, kHelpTail);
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
