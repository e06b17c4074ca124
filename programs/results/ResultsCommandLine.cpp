#include "programs/results/ResultsCommandLine.h"

#include "front/DistinctFiles.h"
#include "front/OptionScanner.h"
#include "front/OutputFile.h"
#include "front/RunFiles.h"
#include "programs/results/CsvWriter.h"
#include "programs/results/Estimate.h"
#include "programs/results/EstimateTable.h"
#include "programs/results/FitEnds.h"
#include "programs/results/OutputParser.h"
#include "programs/results/Picture.h"
#include "text/Progress.h"
#include "text/TextFormat.h"
#include "tilmar/InputError.h"
#include "tilmar/Version.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tilmar {

namespace {

const char kProgram[] = "tilmar-results";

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

using tilmar::Option;
using tilmar::OptionTable;
using tilmar::OptionValue;

class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;
    bool version = false;
    bool csv = false;
    bool total = false;
    bool noTotal = false;
    std::optional<std::string> input;
    std::optional<std::string> plot;        // the picture's file
    std::string_view plotOption;            // the option that named it: --plot or --svg
    std::optional<std::string> formatName;  // --format as given
    std::optional<PictureFormat> format;
    std::optional<std::string> summary;
    std::optional<std::string_view> drawOnly; // the first option given that only a picture takes
    PictureOptions picture;
};

// A number above 0 and at most `most`.
double Positive(const OptionValue& value, double most)
{
    return tilmar::DecimalOption(value, "a number above 0 and at most " + FormatDouble(most),
                                 [most](double x) { return x > 0 && x <= most; });
}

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

// The options, in the order of the help; their handlers set `options`.
OptionTable ResultsOptions(Options& o)
{
    // An option that only a picture takes; `set` takes its value.
    const auto drawing = [&o](auto set) {
        return [&o, set](const OptionValue& v) {
            if (!o.drawOnly)
                o.drawOnly = v.option;
            set(v);
        };
    };
    const auto picture = [&o](std::string_view option, const OptionValue& v) {
        if (o.plot)
            throw Refusal("--plot and --svg both name the picture: give one of them");
        o.plot = v.text;
        o.plotOption = option;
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
         [picture](const OptionValue& v) { picture("--plot", v); }},
        {"--format", 0, "NAME", "the picture's format: svg, png or pdf", drawing([&o](const OptionValue& v) {
             o.format = FormatNamed(v.text);
             if (!o.format)
                 throw tilmar::BadValue(v, "svg, png or pdf");
             o.formatName = v.text;
         })},
        {"--svg", 0, "FILE", "the same as --plot FILE --format svg",
         [picture](const OptionValue& v) { picture("--svg", v); }},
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

// The rules between options, once all are read: what is to be done, and
// the picture's format; throws Refusal.
void CheckOptions(Options& options)
{
    if (options.plot && options.plot->empty())
        throw Refusal(std::string(options.plotOption) + " needs a file name");
    if (!options.csv && !options.plot)
        throw Refusal("nothing to do: give --csv, --plot FILE or --svg FILE (see --help)");
    if (options.total && options.noTotal)
        throw Refusal("--total and --no-total say the opposite: give one of them");
    if (options.drawOnly && !options.plot)
        throw Refusal(std::string(*options.drawOnly) + " needs --plot or --svg");
    if (!options.plot)
        return;

    const bool svg = options.plotOption == "--svg";
    if (svg && options.format && *options.format != PictureFormat::Svg)
        throw Refusal("--svg draws an SVG picture: give --plot FILE for --format " + *options.formatName);
    const std::optional<PictureFormat> format =
        options.format ? options.format : svg ? PictureFormat::Svg : FormatOfFile(*options.plot);
    if (!format)
        throw Refusal(*options.plot == "-"
                          ? std::string("--plot - needs --format svg, png or pdf")
                          : "cannot tell the picture's format from the name " + ShowBytes(*options.plot) +
                                ": end it with .svg, .png or .pdf, or give --format");
    std::vector<RunFile> inputs = {{"the input", options.input.value_or("-")}};
    if (options.summary)
        inputs.push_back({"--summary", *options.summary});
    const std::string clash = FileClash(inputs, {{std::string(options.plotOption), *options.plot}});
    if (!clash.empty())
        throw Refusal(clash);
    if (options.csv && *options.plot == "-")
        throw Refusal("--csv and --plot - would both write to standard output: name a file for the picture");
    options.picture.format = *format;
}

// Scans the command line into `options` through `table`, whose handlers set
// it; throws Refusal.
void ScanOptions(int argc, char** argv, const OptionTable& table, Options& options)
{
    std::vector<std::string> operands;
    try {
        operands = tilmar::ScanOptions(argc, argv, table, tilmar::Repeats::Refused);
    } catch (const tilmar::UsageError& error) {
        throw Refusal(std::string(error.what()) + " (see --help)");
    }
    if (options.help || options.version)
        return;
    if (operands.size() > 1)
        throw Refusal("only one input file can be given, found " + ShowBytes(operands[1]) + " after " +
                      ShowBytes(operands[0]));
    if (!operands.empty() && operands[0] != "-")
        options.input = operands[0];
    CheckOptions(options);
}

// The whole input; a message names the source and the reason when it
// cannot be read (a directory: "Is a directory").
bool ReadText(const std::optional<std::string>& name, std::string& text)
{
    const std::string source = name ? ShowBytes(*name, 200) : "standard input";
    const int descriptor = name ? open(name->c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (descriptor < 0) {
        ReportFailure(kProgram, source, std::string("cannot open for reading: ") + std::strerror(errno));
        return false;
    }
    struct stat info;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        text.reserve(static_cast<size_t>(info.st_size));
    char block[1 << 16];
    int error = 0;
    for (;;) {
        const ssize_t got = read(descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        text.append(block, static_cast<size_t>(got));
    }
    if (name)
        close(descriptor);
    if (error != 0) {
        ReportFailure(kProgram, source, std::string("cannot read: ") + std::strerror(error));
        return false;
    }
    return true;
}

bool WriteWhole(const std::string& name, std::string_view bytes)
{
    OutputFile file(name);
    if (file.Open() && file.Write(bytes) && file.Commit())
        return true;
    ProgressLine(std::string(kProgram) + ": " + file.Error());
    return false;
}

// Runs `draw`; false after the message when the picture cannot be drawn.
template <typename Draw>
bool Drawable(const std::string& name, const Draw& draw)
{
    try {
        draw();
        return true;
    } catch (const PictureError& error) {
        ProgressLine(std::string(kProgram) + ": " + ShowBytes(name, 200) + ": " + error.what());
        return false;
    }
}

bool HasSupport(const TilmarOutput& output)
{
    for (const ListedCause& cause : output.causes)
        if (!cause.support.empty())
            return true;
    return false;
}

bool HasAtoms(const Estimate& estimate)
{
    for (const tilmar::GroupFit& fit : estimate.fits)
        for (const tilmar::CauseEstimate& cause : fit.fit.causes)
            if (!cause.atoms.empty())
                return true;
    return false;
}

// Reads the summary of tilmar-exact that goes with an estimate table and
// takes the ends of the fit from it; false, with the failure reported, when
// it cannot.
bool ApplySummary(const std::string& summaryName, bool isTable, Estimate& estimate)
{
    const std::string summarySource = ShowBytes(summaryName, 200);
    if (!isTable) {
        ReportFailure(kProgram, summarySource,
                      "--summary goes with the estimate table of tilmar-exact; tilmar's output has its last time");
        return false;
    }
    std::string json;
    if (!ReadText(summaryName, json))
        return false;
    try {
        ApplyFitEnds(estimate, ReadFitEnds(json, summarySource), summarySource);
    } catch (const tilmar::InputError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return false;
    }
    return true;
}

// Whether the estimate can be drawn as asked, before anything is written:
// the names of the causes match, there is an atom to draw, and the font
// loads; settles whether the total is drawn. Reports the failure when not.
bool PlotReady(const std::string& source, bool isTable, const Estimate& estimate, const TilmarOutput& output,
               Options& options)
{
    const size_t causeCount = isTable ? CauseCount(estimate) : output.causes.size();
    PictureOptions& settings = options.picture;
    if (!settings.causeNames.empty() && settings.causeNames.size() != causeCount) {
        ReportFailure(kProgram, source,
                      "--causes names " + std::to_string(settings.causeNames.size()) + " causes, the estimate has " +
                          std::to_string(causeCount) + ": give one name for each, separated by commas");
        return false;
    }
    if (isTable ? !HasAtoms(estimate) : !HasSupport(output)) {
        ReportFailure(kProgram, source, "the estimate has no atom: there is nothing to draw");
        return false;
    }
    settings.total = causeCount >= 2 && !options.noTotal;
    return Drawable(*options.plot, [] { CheckFont(); });
}

// Writes the table of tilmar's output to standard output in blocks as it is
// made: the cumulative incidences, or their total.
bool WriteCsv(const TilmarOutput& output, bool total)
{
    OutputFile table("-");
    const TableSink sink = [&table](std::string_view block) { return table.Write(block); };
    if (!table.Open() || !(total ? WriteTotalTable(output, sink) : WriteCauseTable(output, sink)) || !table.Commit()) {
        ProgressLine(std::string(kProgram) + ": " + table.Error());
        return false;
    }
    return true;
}

} // namespace

int ResultsMain(int argc, char** argv)
{
    Options options;
    const OptionTable table = ResultsOptions(options);
    try {
        ScanOptions(argc, argv, table, options);
    } catch (const Refusal& refusal) {
        ProgressLine(std::string(kProgram) + ": " + refusal.what());
        return 1;
    }
    if (options.help)
        return WriteWhole("-", tilmar::HelpText(kHelpHead, table, kHelpColumn, kHelpTail)) ? 0 : 1;
    if (options.version)
        return WriteWhole("-", "tilmar-results " TILMAR_VERSION_STRING "\n") ? 0 : 1;

    std::string text;
    if (!ReadText(options.input, text))
        return 1;
    const std::string source = options.input ? ShowBytes(*options.input, 200) : "standard input";
    const bool isTable = LooksLikeEstimateTable(text);
    if (isTable && options.csv) {
        ReportFailure(kProgram, source, "--csv reads tilmar's output, and this is an estimate table already");
        return 1;
    }
    TilmarOutput output;
    Estimate estimate;
    try {
        if (isTable)
            estimate = ReadEstimateTable(text, source);
        else
            output = ParseTilmarOutput(text, source);
    } catch (const tilmar::InputError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return 1;
    }
    if (options.summary && !ApplySummary(*options.summary, isTable, estimate))
        return 1;

    if (options.plot && !PlotReady(source, isTable, estimate, output, options))
        return 1;

    // The table goes out first, in blocks as it is made; the picture only
    // after the table went out whole.
    if (options.csv && !WriteCsv(output, options.total))
        return 1;
    // What follows needs the values alone: the text goes, and with it the
    // printed forms in `output`, which are not looked at again; then
    // `output` goes once the estimate is made of it.
    std::string().swap(text);
    if (!isTable) {
        estimate = EstimateFromOutput(output);
        output = TilmarOutput();
    }
    for (const std::string& warning : EstimateWarnings(estimate))
        ProgressLine(std::string(kProgram) + ": warning: " + source + ": " + warning);
    if (!options.plot)
        return 0;
    std::string picture;
    if (!Drawable(*options.plot, [&] { picture = DrawPicture(estimate, options.picture); }))
        return 1;
    return WriteWhole(*options.plot, picture) ? 0 : 1;
}

} // namespace tilmar
