#include "programs/exact/ExactCommandLine.h"

#include "front/ArgumentScanner.h"
#include "front/DistinctFiles.h"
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

const char kHelp[] =
    "Usage: tilmar-exact [OPTIONS] [FILE]\n"
    "The certified maximum-likelihood estimate of the cumulative incidence of\n"
    "each cause from interval-censored competing-risks data, by a constrained\n"
    "Newton method. Reads FILE (or -i FILE; standard input when neither) and\n"
    "writes the estimate table to standard output (or -o FILE).\n"
    "Example: tilmar-exact data.csv > estimate.csv\n"
    "\n"
    "Input:\n"
    "  --format F     text, csv or tsv (default: from the extension, .csv for csv,\n"
    "                 .tsv or .tab for tsv, text otherwise; text for standard input)\n"
    "  --left NAME    the column of left ends (default left)\n"
    "  --right NAME   the column of right ends (default right)\n"
    "  --cause NAME   the column of causes (default cause)\n"
    "  --weight NAME  the column of row weights (default: every row counts once)\n"
    "  --group NAME   one estimate per distinct value of this column, in sorted order\n"
    "  --causes N     the number of causes, when some have no event in the data\n"
    "\n"
    "Solve:\n"
    "  -a GAP         stop when the certified gap to the maximum is at most\n"
    "                 GAP * max(W, |log-likelihood|), W the total weight (default\n"
    "                 1e-10; 0: as far as double precision goes)\n"
    "  -n ITERS       at most ITERS Newton iterations (default 1000)\n"
    "                 Both hold for every solve: the estimate, each bootstrap\n"
    "                 replicate and each permutation of --compare.\n"
    "\n"
    "Uncertainty:\n"
    "  --interval M   pointwise intervals by the method M: adaptive (the default:\n"
    "                 closed-form on exact times and right censoring, else\n"
    "                 subsampling), closed-form (the Aalen-Johansen interval; exact\n"
    "                 times and right censoring only), subsampling (m out of n at\n"
    "                 two m, rescaled at the rate the data show), n-out-of-n (the\n"
    "                 basic bootstrap), m-out-of-n (--m records, rescaled by\n"
    "                 (m/n)^(1/3)); the table gains the columns lower and upper\n"
    "  --times T,...  the estimate and its interval at these times instead of the\n"
    "                 atom rows: cause, time, cif_low, cif_high (the range of the\n"
    "                 estimate there; equal where it is identified), lower, upper\n"
    "  --bootstrap B  replicates per size (default 200); 0: no intervals\n"
    "  --scheme S     the same as --interval n-out-of-n (n) or m-out-of-n (m)\n"
    "  --m M          records per replicate for m-out-of-n (default round(n^0.7))\n"
    "  --level L      the intervals' level, strictly between 0 and 1 (default 0.95)\n"
    "  --compare P    with --group: a permutation test of equal cumulative\n"
    "                 incidence over the groups, from P permutations (in --summary)\n"
    "  --statistic S  the test of --compare: peto (default; the log-rank family's\n"
    "                 weight S(t-), per cause and over the causes), logrank (the\n"
    "                 log-rank weight), or lr (the likelihood ratio of the groups'\n"
    "                 own estimates)\n"
    "  --seed S       the seed of the replicates and permutations (default 20261222)\n"
    "  --threads T    threads for the replicates and permutations (default: the\n"
    "                 machine's cores); the results do not depend on it\n"
    "\n"
    "Output:\n"
    "  -o FILE        write the estimate to FILE (default: standard output)\n"
    "  --tables       write the model tables and the solution listing instead, the\n"
    "                 form tilmar writes and tilmar-results reads\n"
    "  --summary FILE write the fit's summary as JSON to FILE\n"
    "  -q             no progress lines on standard error\n"
    "  -h, --help     show this help;  --version  show the version\n"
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
    bool intervals = false; // asked for by --interval, --times or --bootstrap B > 0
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

const std::vector<OptionDefinition>& OptionTable()
{
    static const std::vector<OptionDefinition> definitions = {
        {"--input", 'i', true},    {"--output", 'o', true}, {"--format", 0, true},  {"--left", 0, true},
        {"--right", 0, true},      {"--cause", 0, true},    {"--weight", 0, true},  {"--group", 0, true},
        {"--causes", 0, true},     {"--gap", 'a', true},    {"--iterations", 'n', true},
        {"--tables", 0, false},    {"--summary", 0, true},  {"--quiet", 'q', false}, {"--help", 'h', false},
        {"--version", 0, false},   {"--bootstrap", 0, true}, {"--level", 0, true},  {"--seed", 0, true},
        {"--threads", 0, true},    {"--scheme", 0, true},   {"--m", 0, true},      {"--compare", 0, true},
        {"--interval", 0, true},   {"--times", 0, true},
        {"--statistic", 0, true},
    };
    return definitions;
}

double DecimalValue(const ScannedOption& option)
{
    const std::string& text = option.value;
    const char* first = text.data();
    const char* last = first + text.size();
    const char* greedyEnd = nullptr;
    double value = 0;
    bool inRange = false;
    if (ParseDecimal(first, last, greedyEnd, value, inRange) != last || greedyEnd != last || text.empty() ||
        !inRange || value < 0)
        throw UsageError("option " + std::string(option.definition->name) + ": \"" + ShowBytes(text) +
                         "\" is not a number >= 0");
    return value;
}

int IntegerValue(const ScannedOption& option, int least)
{
    const std::string& text = option.value;
    const char* first = text.data();
    const char* last = first + text.size();
    int value = 0;
    bool inRange = false;
    if (ParseInteger(first, last, value, inRange) != last || text.empty() || !inRange || value < least)
        throw UsageError("option " + std::string(option.definition->name) + ": \"" + ShowBytes(text) +
                         "\" is not a whole number >= " + std::to_string(least));
    return value;
}

// "t1,t2,...": decimals, each with an optional sign.
std::vector<double> TimesValue(const ScannedOption& option)
{
    std::vector<double> times;
    const std::string& text = option.value;
    size_t begin = 0;
    for (;;) {
        const size_t end = std::min(text.find(',', begin), text.size());
        const char* first = text.data() + begin;
        const char* last = text.data() + end;
        const bool negative = first != last && *first == '-';
        const char* digits = first + ((negative || (first != last && *first == '+')) ? 1 : 0);
        const char* greedyEnd = nullptr;
        double value = 0;
        bool inRange = false;
        if (digits == last || ParseDecimal(digits, last, greedyEnd, value, inRange) != last || greedyEnd != last ||
            !inRange || *digits == '-' || *digits == '+')
            throw UsageError("option --times: \"" + ShowBytes(std::string(first, last)) +
                             "\" is not a number; give the times as numbers separated by commas, as in "
                             "--times 12,24,36");
        times.push_back(negative ? -value : value);
        if (end == text.size())
            return times;
        begin = end + 1;
    }
}

// A number of causes: a whole number from 1 to the limit of causes.
int CauseCountValue(const ScannedOption& option)
{
    const std::string& text = option.value;
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (whole && (digits.size() > 7 || std::stol(std::string(digits)) > kMaxCauses))
        throw UsageError("option --causes: " + tilmar::AboveCauseLimit(ShowBytes(text)));
    return IntegerValue(option, 1);
}

std::uint64_t SeedValue(const ScannedOption& option)
{
    const std::string& text = option.value;
    std::uint64_t value = 0;
    bool good = !text.empty() && text.size() <= 20;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
            good = false;
            break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!good)
        throw UsageError("option --seed: \"" + ShowBytes(text) + "\" is not a whole number from 0 to " +
                         std::to_string(UINT64_MAX));
    return value;
}

ExactSettings ScanSettings(int argc, char** argv)
{
    const ScannedArguments scanned = ScanArguments(argc, argv, OptionTable());
    ExactSettings settings;
    bool bootstrapGiven = false;
    for (const ScannedOption& option : scanned.options) {
        const std::string_view name = option.definition->name;
        if (name == "--input") {
            settings.input = option.value;
        } else if (name == "--output") {
            settings.output = option.value;
        } else if (name == "--format") {
            if (option.value == "text")
                settings.format = InputFormat::Text;
            else if (option.value == "csv")
                settings.format = InputFormat::Csv;
            else if (option.value == "tsv")
                settings.format = InputFormat::Tsv;
            else
                throw UsageError("option --format: \"" + ShowBytes(option.value) + "\" is not text, csv or tsv");
        } else if (name == "--left") {
            settings.table.left = option.value;
        } else if (name == "--right") {
            settings.table.right = option.value;
        } else if (name == "--cause") {
            settings.table.cause = option.value;
        } else if (name == "--weight") {
            settings.table.weight = option.value;
        } else if (name == "--group") {
            settings.table.group = option.value;
        } else if (name == "--causes") {
            settings.table.causes = CauseCountValue(option);
        } else if (name == "--gap") {
            settings.solve.gapTolerance = DecimalValue(option);
        } else if (name == "--iterations") {
            settings.solve.maxIterations = IntegerValue(option, 0);
        } else if (name == "--tables") {
            settings.tables = true;
        } else if (name == "--summary") {
            settings.summary = option.value;
        } else if (name == "--quiet") {
            settings.quiet = true;
        } else if (name == "--help") {
            settings.help = true;
        } else if (name == "--version") {
            settings.version = true;
        } else if (name == "--bootstrap") {
            settings.bootstrap.replicates = IntegerValue(option, 0);
            settings.intervals = settings.bootstrap.replicates > 0;
            bootstrapGiven = true;
        } else if (name == "--level") {
            const double level = DecimalValue(option);
            if (!(level > 0 && level < 1))
                throw UsageError("option --level: \"" + ShowBytes(option.value) +
                                 "\" is not a level strictly between 0 and 1 (0.95 asks for 95% intervals)");
            settings.bootstrap.level = level;
        } else if (name == "--seed") {
            settings.bootstrap.seed = SeedValue(option);
        } else if (name == "--threads") {
            settings.bootstrap.threads = IntegerValue(option, 1);
        } else if (name == "--scheme") {
            if (option.value == "n")
                settings.bootstrap.method = tilmar::IntervalMethod::NOutOfN;
            else if (option.value == "m")
                settings.bootstrap.method = tilmar::IntervalMethod::MOutOfN;
            else
                throw UsageError("option --scheme: \"" + ShowBytes(option.value) + "\" is not n or m");
            settings.intervalGiven = "--scheme " + option.value;
        } else if (name == "--interval") {
            if (!tilmar::IntervalMethodFromName(option.value, settings.bootstrap.method))
                throw UsageError("option --interval: \"" + ShowBytes(option.value) +
                                 "\" is not adaptive, closed-form, subsampling, n-out-of-n or m-out-of-n");
            settings.intervalGiven = "--interval " + option.value;
        } else if (name == "--times") {
            settings.bootstrap.times = TimesValue(option);
            settings.timesGiven = true;
        } else if (name == "--m") {
            settings.bootstrap.m = static_cast<size_t>(IntegerValue(option, 1));
            settings.mGiven = true;
        } else if (name == "--compare") {
            settings.compare = IntegerValue(option, 1);
        } else if (name == "--statistic") {
            bool known = false;
            for (tilmar::CompareStatistic s : {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::Peto,
                                               tilmar::CompareStatistic::LikelihoodRatio})
                if (option.value == tilmar::StatisticName(s)) {
                    settings.statistic = s;
                    known = true;
                }
            if (!known)
                throw UsageError("option --statistic: \"" + ShowBytes(option.value) + "\" is not logrank, peto or lr");
        }
    }
    for (const std::string& operand : scanned.operands) {
        if (settings.input)
            throw UsageError("only one input can be given, found " + ShowBytes(operand) + " after " +
                             ShowBytes(*settings.input));
        settings.input = operand;
    }
    if (settings.tables && !settings.table.group.empty())
        throw UsageError("--tables writes the tables of one sample; it does not go with --group");
    // A method or times ask for intervals unless --bootstrap 0 says none.
    if (!bootstrapGiven)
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
    return settings;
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

int Run(const ExactSettings& settings)
{
    std::unique_ptr<std::ifstream> file;
    std::string source;
    std::istream* in = OpenInput(settings, file, source);
    if (in == nullptr)
        return 1;

    // Everything the solves need is read, checked and reduced before any
    // output is opened.
    std::vector<std::string> groupNames;
    std::vector<tilmar::ReducedSample> samples;
    std::vector<std::string> causeNames;
    tilmar::Observations data;
    try {
        data = ReadObservations(settings, *in, source);
        file.reset();
        groupNames = data.groupNames;
        causeNames = data.causeNames;
        samples = tilmar::ReduceGroups(data);
    } catch (const tilmar::InputError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return 1;
    }
    const bool grouped = !groupNames.empty();
    // The rows themselves are needed again only to permute them.
    if (settings.compare == 0)
        data = tilmar::Observations();

    // The outputs are opened once the input is known to be good and before
    // the solve, so that an output that cannot be made is reported at once;
    // each is put in place whole after its last byte, or not at all.
    OutputFile output(settings.output.value_or("-"));
    std::optional<OutputFile> summary;
    if (settings.summary)
        summary.emplace(*settings.summary);
    for (OutputFile* made : {&output, summary ? &*summary : nullptr}) {
        if (made != nullptr && !made->Open()) {
            ProgressLine(std::string(kProgram) + ": " + made->Error());
            return 1;
        }
    }

    std::vector<tilmar::GroupFit> fits;
    int status = 0;
    for (size_t g = 0; g < samples.size(); ++g) {
        const std::string prefix = grouped ? "Group " + ShowBytes(groupNames[g]) + ": " : "";
        tilmar::SolverOptions solve = settings.solve;
        if (!settings.quiet) {
            solve.progress = [&prefix](const tilmar::Progress& p) {
                ProgressLine(prefix + "Iteration " + std::to_string(p.iteration) + "; support " +
                             std::to_string(p.supportSize) + "; certified gap " + FormatDouble(p.certifiedGap));
            };
        }
        tilmar::GroupFit entry{grouped ? groupNames[g] : std::string(), tilmar::EstimateReduced(samples[g], solve, causeNames),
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

    // Bands, and the comparison; bad settings for a sample (m above its
    // records) or groups that cannot be compared end the run with a message.
    std::optional<tilmar::Comparison> comparison;
    try {
        // Intervals need an estimate to centre on: none when a fit ended
        // unconverged (the status says so already).
        if (settings.intervals && status != 0) {
            if (!settings.quiet)
                ProgressLine("Intervals: none, as the estimate did not converge");
        } else if (settings.intervals) {
            for (size_t g = 0; g < samples.size(); ++g) {
                const std::string prefix = grouped ? "Group " + ShowBytes(groupNames[g]) + ": " : "";
                tilmar::BootstrapSettings bootstrap = settings.bootstrap;
                if (!settings.quiet)
                    bootstrap.progress = [&prefix](int done, int total) {
                        ProgressLine(prefix + "Intervals: " + std::to_string(done) + " of " + std::to_string(total) +
                                     " replicates done");
                    };
                fits[g].bands = tilmar::BootstrapIncidence(samples[g], fits[g].fit, bootstrap, settings.solve);
                const int leftOut = fits[g].bands->leftOut;
                const int replicates = fits[g].bands->replicates * static_cast<int>(fits[g].bands->sizes.size());
                // Every replicate unconverged leaves bands of [0, 1]: written,
                // but the run did not do what was asked.
                if (replicates > 0 && leftOut == replicates) {
                    ProgressLine(std::string(kProgram) + ": " + prefix + "Intervals: none of the " +
                                 std::to_string(leftOut) + " replicates converged, so every interval is [0, 1]");
                    status = 2;
                } else if (leftOut > 0 && !settings.quiet) {
                    ProgressLine(prefix + "Intervals: " + std::to_string(leftOut) +
                                 " replicates did not converge and are left out");
                }
            }
        }
        if (settings.compare > 0) {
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
            comparison = tilmar::CompareGroups(data, compare, settings.solve);
            if (comparison->outcome != tilmar::Outcome::Converged) {
                ProgressLine(std::string(kProgram) + ": Comparison: " + comparison->message);
                status = 2;
            } else if (!settings.quiet) {
                if (compare.statistic == tilmar::CompareStatistic::LikelihoodRatio)
                    ProgressLine("Comparison: likelihood ratio " + FormatDouble(comparison->statistic, 15) +
                                 "; p-value " + FormatDouble(comparison->pValue));
                else
                    ProgressLine("Comparison: " + std::string(tilmar::StatisticName(compare.statistic)) +
                                 " chi-square " + FormatDouble(comparison->statistic, 15) + " on " +
                                 std::to_string(comparison->df) + " df; p-value " + FormatDouble(comparison->pValue) +
                                 " (permutations), " + FormatDouble(comparison->asymptoticPValue) + " (chi-square)");
            }
        }
    } catch (const tilmar::InputError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return 1;
    }
    data = tilmar::Observations();

    bool written = true;
    if (settings.tables) {
        OutputFileStream stream(output);
        try {
            WriteTablesAndListing(stream, samples[0], fits[0].fit);
        } catch (const std::ios_base::failure&) {
        }
        written = stream.Finish();
    } else {
        written = output.Write(settings.timesGiven ? TimesTable(fits, grouped, settings.bootstrap.times)
                                                   : EstimateTable(fits, grouped));
    }
    samples.clear();
    written = written && (!summary || summary->Write(tilmar::SummaryJson(fits, grouped, settings.solve,
                                                                             comparison ? &*comparison : nullptr)));
    written = written && output.Commit() && (!summary || summary->Commit());
    if (!written) {
        const OutputFile& failed = !output.Error().empty() ? output : *summary;
        ProgressLine(std::string(kProgram) + ": " + failed.Error());
        return 1;
    }
    return status;
}

} // namespace

int ExactMain(int argc, char** argv)
{
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    ExactSettings settings;
    try {
        settings = ScanSettings(argc, argv);
    } catch (const UsageError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        ProgressLine(kUsageHint);
        return 1;
    }
    if (settings.help || settings.version) {
        if (settings.help)
            std::cout << kHelp;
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
