/*
 * Defines the command line of tilmar-exact as a table whose entries hold an option's names, its
 * help text and a handler that stores the value. ExactOptions builds the table around one
 * ExactSettings object, which the handlers capture by reference, so that object has to outlive the
 * table and be the one later given to ScanSettings. ScanSettings lets the handlers fill it, takes
 * a bare operand as the input and then applies the rules between options. ExactHelp prints from
 * the same table. Bad values and clashing options end in a UsageError.
 */
#include "programs/exact/ExactOptions.h"

#include "front/DistinctFiles.h"
#include "sample/DecimalNumber.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tilmar {

namespace {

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
    "right, mass, cif (and lower, upper with intervals): one row per atom\n"
    "(left, right] that carries mass, where the estimate puts that mass without\n"
    "saying where inside; cif is the cause's cumulative incidence at right. Exit\n"
    "status: 0 when the certified gap met the tolerance, 2 when the run ended\n"
    "before, 1 for bad options or input.\n";

// The column of the options' descriptions in the help.
constexpr std::size_t kHelpColumn = 17;

// A heading of the help: an entry that no word matches.
Option Heading(std::string text)
{
    // With no long name, no letter and no handler, only the text is left to print.
    return {{}, 0, {}, std::move(text), {}};
}

// Zero is admitted, which --gap uses to ask for as much as double precision gives; a NaN fails the
// comparison.
double NonNegative(const OptionValue& value)
{
    return DecimalOption(value, "a number >= 0", [](double x) { return x >= 0; });
}

// "t1,t2,...": decimals, each with an optional sign.
std::vector<double> TimesValue(const OptionValue& value)
{
    std::vector<double> times;
    const std::string_view text = value.text;
    size_t begin = 0;
    for (;;) {
        // Without a further comma, find gives npos and min turns it into the end of the text,
        // which marks the last field. A trailing comma, as in "12,24,", makes begin equal to the
        // size, so an empty field is still checked.
        const size_t end = std::min(text.find(',', begin), text.size());
        const std::string field(text.substr(begin, end - begin));
        double time = 0;
        // The message is built around the one field that failed, not the whole list. Times are
        // kept in the order given, repeats included.
        if (!WholeDecimal(field, time))
            throw BadValue({value.option, field.c_str()},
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
    // Leading zeros go, except for a last digit, so that the length below reflects the size of the
    // number: "+0005" becomes "5", and "000" becomes "0", which is left for IntegerOption to judge
    // against its minimum of 1.
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    const bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    // The length is tested before the conversion, so stol sees at most seven digits and cannot
    // overflow. Longer numbers get the message about the limit of causes rather than a general
    // one; text that is not all digits falls through to IntegerOption.
    if (whole && (digits.size() > 7 || std::stol(std::string(digits)) > kMaxCauses))
        throw UsageError("option " + std::string(value.option) + ": " + AboveCauseLimit(ShowBytes(value.text)));
    return IntegerOption(value, 1);
}

// Reads the full unsigned 64-bit range, digits only: a sign, a blank or an empty text is refused.
std::uint64_t SeedValue(const OptionValue& value)
{
    const std::string_view text = value.text;
    std::uint64_t seed = 0;
    // UINT64_MAX has 20 digits. The bound counts characters, so leading zeros use it up too.
    bool good = !text.empty() && text.size() <= 20;
    for (const char c : text) {
        // Tests whether seed * 10 + digit would pass UINT64_MAX before computing it, since
        // unsigned arithmetic would wrap silently. With seed 1844674407370955161, the digit 5
        // gives the bound 1844674407370955161 and passes; the digit 6 gives 1844674407370955160
        // and is refused.
        if (c < '0' || c > '9' || seed > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
            good = false;
            break;
        }
        seed = seed * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!good)
        throw BadValue(value, "a whole number from 0 to " + std::to_string(UINT64_MAX));
    return seed;
}

// The defaults quoted in the help are read from the settings while the table is built, so the
// table has to be made before any option changes them. The other groups of options do the same.
OptionTable InputOptions(ExactSettings& s)
{
    // Makes a handler that stores the text in one string of the settings. The inner capture refers
    // to that string itself, not to the parameter, so it stays valid after column returns.
    const auto column = [](std::string& target) { return [&target](const OptionValue& v) { target = v.text; }; };
    return {
        Heading("\nInput:"),
        {"--input", 'i', "FILE", "the input, the same as FILE (default: standard input)",
         [&s](const OptionValue& v) { s.input = v.text; }},
        {"--format", 0, "F",
         "text, csv or tsv (default: from the extension, .csv for csv,\n"
         ".tsv or .tab for tsv, text otherwise; text for standard input)",
         [&s](const OptionValue& v) {
             // When the option is absent s.format stays unset, and FormatOf then goes by the
             // input's extension.
             const std::string_view name = v.text;
             if (name == "text")
                 s.format = InputFormat::Text;
             else if (name == "csv")
                 s.format = InputFormat::Csv;
             else if (name == "tsv")
                 s.format = InputFormat::Tsv;
             else
                 throw BadValue(v, "text, csv or tsv");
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
         "at most ITERS Newton iterations (default " + std::to_string(s.solve.maxIterations) + ");\n"
         "both hold for every solve: the estimate, each bootstrap\n"
         "replicate and each permutation of --compare.",
         [&s](const OptionValue& v) { s.solve.maxIterations = IntegerOption(v, 0); }},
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
             // The name is looked up and the method stored in one call; --scheme writes the same
             // field, so of the two options the later one on the command line decides.
             if (!IntervalMethodFromName(v.text, s.bootstrap.method))
                 throw BadValue(v, "adaptive, closed-form, subsampling, n-out-of-n or m-out-of-n");
             // Keeps the option as typed, for example "--interval subsampling". CheckSettings uses
             // it both as a sign that a method was chosen and as the words of its message.
             s.intervalGiven = std::string(v.option) + " " + v.text;
         }},
        {"--times", 0, "T,...",
         "the estimate and its interval at these times instead of the\n"
         "atom rows: cause, time, cif_low, cif_high (the range of the\n"
         "estimate there; equal where it is identified), lower, upper",
         [&s](const OptionValue& v) {
             s.bootstrap.times = TimesValue(v);
             // Set apart from the times themselves because it also selects the table: WriteOutputs
             // writes rows per time instead of per atom, even when there are no intervals.
             s.timesGiven = true;
         }},
        {"--bootstrap", 0, "B",
         "replicates per size (default " + std::to_string(s.bootstrap.replicates) + "); 0: no intervals",
         [&s](const OptionValue& v) {
             s.bootstrap.replicates = IntegerOption(v, 0);
             s.intervals = s.bootstrap.replicates > 0;
             // Records that the user decided about intervals, so that CheckSettings does not turn
             // them on again after --bootstrap 0.
             s.bootstrapGiven = true;
         }},
        {"--scheme", 0, "S", "the same as --interval n-out-of-n (n) or m-out-of-n (m)",
         [&s](const OptionValue& v) {
             const std::string_view scheme = v.text;
             if (scheme == "n")
                 s.bootstrap.method = IntervalMethod::NOutOfN;
             else if (scheme == "m")
                 s.bootstrap.method = IntervalMethod::MOutOfN;
             else
                 throw BadValue(v, "n or m");
             s.intervalGiven = std::string(v.option) + " " + v.text;
         }},
        {"--m", 0, "M", "records per replicate for m-out-of-n (default round(n^0.7))",
         [&s](const OptionValue& v) {
             // The minimum of 1 is enforced before the cast, so no negative number can turn into a
             // huge size.
             s.bootstrap.m = static_cast<size_t>(IntegerOption(v, 1));
             s.mGiven = true;
         }},
        {"--level", 0, "L",
         "the intervals' level, strictly between 0 and 1 (default " + Shortest(s.bootstrap.level) + ")",
         [&s](const OptionValue& v) {
             // Both ends are excluded, so 0.95 passes, while 0, 1 and a percentage such as 95 are
             // refused.
             s.bootstrap.level =
                 DecimalOption(v, "a level strictly between 0 and 1 (0.95 asks for 95% intervals)",
                                       [](double x) { return x > 0 && x < 1; });
         }},
    };
}

// The comparison's options, and those it shares with the intervals: in the
// help, the rest of "Uncertainty".
OptionTable ComparisonOptions(ExactSettings& s)
{
    // There is no heading here, so these entries continue the section before them. The texts with
    // \fB are in man-page markup and say the same as the help in other words: a change to what
    // --compare or --statistic does needs both edited.
    return {
        {"--compare", 0, "P",
         "with --group: a permutation test of equal cumulative\n"
         "incidence over the groups, from P permutations (in --summary)",
         [&s](const OptionValue& v) { s.compare = IntegerOption(v, 1); },
         "with \\fB\\-\\-group\\fR: a permutation test of equal cumulative incidence over the groups from P\n"
         "permutations of the subjects, in the summary (whole-number weights count subjects; fractional\n"
         "weights are refused)."},
        {"--statistic", 0, "S",
         "the test of --compare: peto (default; the log-rank family's\n"
         "weight S(t-), per cause and over the causes), logrank (the\n"
         "log-rank weight), or lr (the likelihood ratio of the groups'\n"
         "own estimates)",
         [&s](const OptionValue& v) {
             bool known = false;
             // The names come from StatisticName, which also labels the result in the progress
             // lines, so the two agree. A new statistic has to be added to this list, to the
             // message below and to both help texts.
             for (CompareStatistic statistic :
                  {CompareStatistic::LogRank, CompareStatistic::Peto,
                   CompareStatistic::LikelihoodRatio})
                 if (std::string_view(v.text) == StatisticName(statistic)) {
                     s.statistic = statistic;
                     known = true;
                 }
             if (!known)
                 throw BadValue(v, "logrank, peto or lr");
         },
         "the test of \\fB\\-\\-compare\\fR: \\fBpeto\\fR (default), the log-rank-type score test with the\n"
         "weight S(t\\-) of Peto and Prentice, per cause and over the causes, with permutation and chi-square\n"
         "p-values; \\fBlogrank\\fR, the same with the log-rank weight (survdiff's test on exact times with\n"
         "one cause); \\fBlr\\fR, the likelihood ratio of the groups' own estimates."},
        {"--seed", 0, "S",
         "the seed of the replicates and permutations (default " + std::to_string(s.bootstrap.seed) + ")",
         [&s](const OptionValue& v) { s.bootstrap.seed = SeedValue(v); }},
        {"--threads", 0, "T",
         "threads for reading a large table, its reduction, the\n"
         "replicates and the permutations (default: the machine's\n"
         "cores); the results do not depend on it",
         [&s](const OptionValue& v) { s.bootstrap.threads = IntegerOption(v, 1); }},
    };
}

OptionTable OutputOptions(ExactSettings& s)
{
    // The handlers for --help and --version only set a flag. ExactMain looks at it after
    // ScanSettings has returned, so a clash found by CheckSettings is reported in place of the
    // help.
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

// The rules between options, once all are read; throws UsageError.
void CheckSettings(ExactSettings& settings)
{
    // The order of the checks matters: the interval settings are completed first, and the later
    // tests rely on them.
    if (settings.tables && !settings.table.group.empty())
        throw UsageError("--tables writes the tables of one sample; it does not go with --group");
    // A method or times ask for intervals unless --bootstrap 0 says none.
    if (!settings.bootstrapGiven)
        settings.intervals = settings.intervalGiven || settings.timesGiven;
    // Alone, --m implies its own method, replacing the default one; it does not by itself ask for
    // intervals.
    if (settings.mGiven && !settings.intervalGiven)
        settings.bootstrap.method = IntervalMethod::MOutOfN;
    // The times are tested on their own because --bootstrap 0 --times 12 leaves intervals false,
    // yet still asks for a table that --tables would replace.
    if (settings.tables && (settings.intervals || settings.timesGiven))
        throw UsageError("--tables writes no intervals; it does not go with --bootstrap, --interval or --times");
    // Reached with another method only if --interval or --scheme chose it, since the step above
    // sets m-out-of-n otherwise; hence intervalGiven holds a value here. For example, --m 50
    // --interval subsampling is refused with "--interval subsampling" in the message.
    if (settings.mGiven && settings.bootstrap.method != IntervalMethod::MOutOfN)
        throw UsageError("--m gives the records per replicate of m-out-of-n; it does not go with " +
                         *settings.intervalGiven);
    std::vector<RunFile> outputs;
    if (settings.output)
        outputs.push_back({"-o", *settings.output});
    if (settings.summary)
        outputs.push_back({"--summary", *settings.summary});
    // An input not given counts as "-", as OpenInput treats it. Only outputs named by an option
    // are compared; the default standard output is not among them.
    const std::string clash = FileClash({{"the input", settings.input.value_or("-")}}, outputs);
    if (!clash.empty())
        throw UsageError(clash);
    if (settings.compare > 0 && settings.table.group.empty())
        throw UsageError("--compare tests the groups of --group NAME against each other; give --group");
    // Tested against 0 because --compare accepts 1 or more, so 0 means that it was not given.
    if (settings.statistic && settings.compare == 0)
        throw UsageError("--statistic chooses the test of --compare P; give --compare");
}

} // namespace

OptionTable ExactOptions(ExactSettings& settings)
{
    OptionTable options;
    // The order of the parts is the order in the help, and ComparisonOptions must directly follow
    // IntervalOptions to land under "Uncertainty". Elements of a braced list are const, so each
    // part is copied into the loop variable and its entries are then moved out of that copy.
    for (OptionTable part : {InputOptions(settings), SolveOptions(settings), IntervalOptions(settings),
                             ComparisonOptions(settings), OutputOptions(settings)})
        options.insert(options.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return options;
}

// The settings must be the object that the options were built on: the handlers write there, while
// this function reads and completes its own argument.
void ScanSettings(int argc, char** argv, const OptionTable& options, ExactSettings& settings)
{
    for (const std::string& operand : ScanOptions(argc, argv, options)) {
        // Also catches an operand beside -i, as that handler has filled the input by now: -i a.csv
        // b.csv reports b.csv after a.csv.
        if (settings.input)
            throw UsageError("only one input can be given, found " + ShowBytes(operand) + " after " +
                             ShowBytes(*settings.input));
        settings.input = operand;
    }
    // Has to come after the operands, because the check for clashing files compares the input with
    // the outputs.
    CheckSettings(settings);
}

std::string ExactHelp(const OptionTable& options)
{
    return HelpText(kHelpHead, options, kHelpColumn, kHelpTail);
}

} // namespace tilmar
