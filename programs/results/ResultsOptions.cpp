/*
 * Turns the command line of tilmar-results into a ResultsSettings. The table's handlers write into
 * the settings object they were made for as the scan meets their options; CheckSettings looks at
 * the combination only after the scan, since options may come in any order. It also derives what
 * no single option sets: the one file of the picture, the option to name in messages and the final
 * format. The table has to be built before the scan, because its help texts quote the picture's
 * defaults as they stand at that moment.
 */
#include "programs/results/ResultsOptions.h"

#include "front/DistinctFiles.h"
#include "text/TextFormat.h"

#include <string>
#include <vector>

namespace tilmar {

namespace {

const char kHelpHead[] =
    "Usage: tilmar-results [OPTION]... [FILE]\n"
    "Reads an estimate from FILE, or from standard input when FILE is - or not\n"
    "given, and writes it as a table or as a picture. FILE is either what tilmar\n"
    "wrote (the tables, with or without -f, and the solution listing) or the\n"
    "estimate table of tilmar-exact; the first line tells them apart.\n"
    "Example: tilmar -i sample.txt -o out.txt && tilmar-results --plot cif.png out.txt\n"
    "\n";

const char kHelpTail[] =
    "\n"
    "The estimate table is CSV (RFC 4180) with the header cause,left,right,mass,cif\n"
    "or group,cause,left,right,mass,cif, optionally followed by lower,upper (a\n"
    "pointwise band at the atom's right end): one row per atom (left, right] with\n"
    "mass, cause by cause in time order, -Inf for an open left end, left = right\n"
    "for a single time; cif is the cause's cumulative incidence at the right end,\n"
    "the running sum of its masses (a table where the two disagree beyond the\n"
    "rounding of 6 digits is refused).\n"
    "\n"
    "Each cause's curve rises across each of its atoms, drawn as a shaded box from\n"
    "the value before the atom to the value after it with no line inside, since\n"
    "the estimate does not say where in the atom the mass lies; it ends at the\n"
    "last observed time. One colour per cause, one line style per group; with\n"
    "bands and groups, one panel per group.\n"
    "\n"
    "--csv and --plot can be given together: the table goes to standard output\n"
    "first, then the picture to FILE. Values that tilmar printed are copied as\n"
    "printed; the total is written with 6 significant digits; the tables' records\n"
    "end with CR LF. A file is written whole or not at all. When the input is not\n"
    "a complete estimate, nothing is written, a message naming the line goes to\n"
    "standard error and the exit status is 1. A total above 1, or a cause's values\n"
    "that decrease, bring a warning on standard error.\n";

// The column of the options' descriptions in the help.
constexpr std::size_t kHelpColumn = 19;

// A number above 0 and at most `most`.
double Positive(const OptionValue& value, double most)
{
    // The text describes the accepted range and the test enforces it, so the two have to change
    // together. Zero, negative numbers and NaN fail x > 0; an infinite value fails x <= most.
    return DecimalOption(value, "a number above 0 and at most " + FormatDouble(most),
                                 [most](double x) { return x > 0 && x <= most; });
}

// Keeps empty names, so the result has one name more than the list has commas: "a,,b" gives a, an
// empty name and b, and "a," gives a and an empty name. PlotReady compares this count with the
// number of causes, so a stray comma shows up there.
std::vector<std::string> SplitNames(std::string_view list)
{
    std::vector<std::string> names;
    for (;;) {
        const size_t comma = list.find(',');
        names.emplace_back(list.substr(0, comma));
        if (comma == std::string_view::npos)
            return names;
        list.remove_prefix(comma + 1);
    }
}

// The rules between options, once all are read: what is to be done, and
// the picture's format; throws UsageError.
void CheckSettings(ResultsSettings& options)
{
    // This has to come before the merge below, which would silently prefer --plot.
    if (options.plotGiven && options.svgGiven)
        throw UsageError("--plot and --svg both name the picture: give one of them");
    // From here on `plot` and `plotOption` stand for whichever option was given, so later rules
    // need not ask again and messages can quote the user's own option.
    if (options.plotGiven || options.svgGiven) {
        options.plot = options.plotGiven ? options.plotGiven : options.svgGiven;
        options.plotOption = options.plotGiven ? "--plot" : "--svg";
    }
    if (options.plot && options.plot->empty())
        throw UsageError(std::string(options.plotOption) + " needs a file name");
    if (!options.csv && !options.plot)
        throw UsageError("nothing to do: give --csv, --plot FILE or --svg FILE (see --help)");
    if (options.total && options.noTotal)
        throw UsageError("--total and --no-total say the opposite: give one of them");
    // --total is not recorded in drawOnly, as it also shapes the CSV table. --no-total is, so
    // --csv --no-total without a picture stops here.
    if (options.drawOnly && !options.plot)
        throw UsageError(std::string(*options.drawOnly) + " needs --plot or --svg");
    if (!options.plot)
        return;

    const bool svg = options.plotOption == "--svg";
    // --svg with --format svg is merely redundant and passes. formatName can be read here because
    // the --format handler sets it whenever it accepts a format.
    if (svg && options.format && *options.format != PictureFormat::Svg)
        throw UsageError("--svg draws an SVG picture: give --plot FILE for --format " + *options.formatName);
    // An explicit --format wins over --svg, which wins over the file's extension: --plot out.png
    // --format pdf gives a PDF picture, and --svg curve.png an SVG one.
    const std::optional<PictureFormat> format =
        options.format ? options.format : svg ? PictureFormat::Svg : FormatOfFile(*options.plot);
    if (!format)
        throw UsageError(*options.plot == "-"
                          ? std::string("--plot - needs --format svg, png or pdf")
                          : "cannot tell the picture's format from the name " + ShowBytes(*options.plot) +
                                ": end it with .svg, .png or .pdf, or give --format");
    // The picture's file is compared with the files that are read; a missing FILE operand counts
    // as -, standard input. The summary matters only here, since without a picture the drawOnly
    // rule has already refused it.
    std::vector<RunFile> inputs = {{"the input", options.input.value_or("-")}};
    if (options.summary)
        inputs.push_back({"--summary", *options.summary});
    const std::string clash = FileClash(inputs, {{std::string(options.plotOption), *options.plot}});
    if (!clash.empty())
        throw UsageError(clash);
    // ResultsMain writes the table to standard output before the picture, so a picture named -
    // would follow the table in the same stream.
    if (options.csv && *options.plot == "-")
        throw UsageError("--csv and --plot - would both write to standard output: name a file for the picture");
    options.picture.format = *format;
}

} // namespace

// The handlers keep a reference to `o`, so the settings have to outlive the table, and a scan
// changes this object whatever other one is passed along with the table.
OptionTable ResultsOptions(ResultsSettings& o)
{
    // An option that only a picture takes; `set` takes its value.
    const auto drawing = [&o](auto set) {
        // `set` is copied, since `drawing` has returned by the time the handler runs. Only the
        // first such option is kept, for the message in CheckSettings; drawOnly is a view, so the
        // characters behind v.option must last until then.
        return [&o, set](const OptionValue& v) {
            if (!o.drawOnly)
                o.drawOnly = v.option;
            set(v);
        };
    };
    return {
        {"--csv", 0, {},
         "write the table cause,time,cif of tilmar's output to\n"
         "standard output: one row per support point of each cause,\n"
         "cause by cause, in time order",
         [&o](const OptionValue&) { o.csv = true; }},
        {"--total", 0, {},
         "with --csv, write the table time,cif_1,...,cif_K,total\n"
         "instead: one row per grid time, each cause's value carried\n"
         "forward from its last support point (0 before its first),\n"
         "and their sum; with --plot, draw the total of the causes too\n"
         "(the default for two or more causes; one cause has no total)",
         [&o](const OptionValue&) { o.total = true; }},
        {"--plot", 0, "FILE",
         "draw the cumulative incidence of each cause into FILE, an\n"
         "SVG, PNG or PDF picture as its extension says (.svg, .png,\n"
         ".pdf); FILE - is standard output, with --format",
         [&o](const OptionValue& v) { o.plotGiven = v.text; }},
        {"--format", 0, "NAME", "the picture's format: svg, png or pdf", drawing([&o](const OptionValue& v) {
             o.format = FormatNamed(v.text);
             if (!o.format)
                 throw BadValue(v, "svg, png or pdf");
             o.formatName = v.text;
         })},
        {"--svg", 0, "FILE", "the same as --plot FILE --format svg",
         [&o](const OptionValue& v) { o.svgGiven = v.text; }},
        {"--no-total", 0, {}, "leave the total out", drawing([&o](const OptionValue&) { o.noTotal = true; })},
        {"--causes", 0, "LIST",
         "the causes' names in the legend, separated by commas\n"
         "(default: the table's labels, or cause 1 .. cause K)",
         drawing([&o](const OptionValue& v) { o.picture.causeNames = SplitNames(v.text); })},
        {"--title", 0, "TEXT", "the picture's title (default: none)",
         drawing([&o](const OptionValue& v) { o.picture.title = v.text; })},
        {"--xlabel", 0, "TEXT", "the label of the time axis (default: " + o.picture.xLabel + ")",
         drawing([&o](const OptionValue& v) { o.picture.xLabel = v.text; })},
        {"--ylabel", 0, "TEXT", "the label of the other axis (default: " + o.picture.yLabel + ")",
         drawing([&o](const OptionValue& v) { o.picture.yLabel = v.text; })},
        {"--width", 0, "INCHES", "the picture's width (default " + FormatDouble(o.picture.width) + ")",
         drawing([&o](const OptionValue& v) { o.picture.width = Positive(v, 100); })},
        {"--height", 0, "INCHES", "the picture's height (default " + FormatDouble(o.picture.height) + ")",
         drawing([&o](const OptionValue& v) { o.picture.height = Positive(v, 100); })},
        {"--dpi", 0, "N", "pixels per inch of a PNG picture (default " + FormatDouble(o.picture.dpi) + ")",
         drawing([&o](const OptionValue& v) { o.picture.dpi = Positive(v, 2400); })},
        {"--summary", 0, "FILE",
         "the JSON summary tilmar-exact wrote with the estimate table\n"
         "(--summary): each group's curves end at its last observed\n"
         "time, which the table alone does not carry (without it\n"
         "they end at the last atom)",
         drawing([&o](const OptionValue& v) { o.summary = v.text; })},
        {"--help", 'h', {}, "show this help and exit", [&o](const OptionValue&) { o.help = true; }},
        {"--version", 0, {}, "show the version and exit", [&o](const OptionValue&) { o.version = true; }},
    };
}

void ScanSettings(int argc, char** argv, const OptionTable& table, ResultsSettings& settings)
{
    std::vector<std::string> operands;
    try {
        operands = ScanOptions(argc, argv, table, Repeats::Refused);
    } catch (const UsageError& error) {
        throw UsageError(std::string(error.what()) + " (see --help)");
    }
    // --help and --version win over wrong combinations, such as two files or nothing to do, but
    // not over an option that the scan itself refuses. ResultsMain acts on them before it uses the
    // other settings.
    if (settings.help || settings.version)
        return;
    if (operands.size() > 1)
        throw UsageError("only one input file can be given, found " + ShowBytes(operands[1]) + " after " +
                         ShowBytes(operands[0]));
    // Both - and a missing operand leave `input` unset, which ReadText takes as standard input.
    if (!operands.empty() && operands[0] != "-")
        settings.input = operands[0];
    // Comes last, because the check for clashing files needs `input` in place.
    CheckSettings(settings);
}

std::string ResultsHelp(const OptionTable& table)
{
    return HelpText(kHelpHead, table, kHelpColumn, kHelpTail);
}

} // namespace tilmar
