#include "programs/results/ResultsCommandLine.h"

#include "front/ArgumentScanner.h"
#include "front/DistinctFiles.h"
#include "front/OutputFile.h"
#include "front/RunFiles.h"
#include "programs/results/CsvWriter.h"
#include "programs/results/Estimate.h"
#include "programs/results/FitEnds.h"
#include "programs/results/OutputParser.h"
#include "programs/results/Picture.h"
#include "text/Progress.h"
#include "text/TextFormat.h"
#include "tilmar/Version.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tilmar {

namespace {

const char kProgram[] = "tilmar-results";

const char kHelp[] =
    "Usage: tilmar-results [OPTION]... [FILE]\n"
    "Reads an estimate from FILE, or from standard input when FILE is - or not\n"
    "given, and writes it as a table or as a picture. FILE is either what tilmar\n"
    "wrote (the tables, with or without -f, and the solution listing) or the\n"
    "estimate table of tilmar-exact; the first line tells them apart.\n"
    "Example: tilmar -i sample.txt -o out.txt && tilmar-results --plot cif.png out.txt\n"
    "\n"
    "  --csv            write the table cause,time,cif of tilmar's output to\n"
    "                   standard output: one row per support point of each cause,\n"
    "                   cause by cause, in time order\n"
    "  --csv --total    write the table time,cif_1,...,cif_K,total instead: one row\n"
    "                   per grid time, each cause's value carried forward from its\n"
    "                   last support point (0 before its first), and their sum\n"
    "  --plot FILE      draw the cumulative incidence of each cause into FILE, an\n"
    "                   SVG, PNG or PDF picture as its extension says (.svg, .png,\n"
    "                   .pdf); FILE - is standard output, with --format\n"
    "  --format NAME    the picture's format: svg, png or pdf\n"
    "  --svg FILE       the same as --plot FILE --format svg\n"
    "  --total          draw the total of the causes too (the default for two or\n"
    "                   more causes; one cause has no total)\n"
    "  --no-total       leave the total out\n"
    "  --causes LIST    the causes' names in the legend, separated by commas\n"
    "                   (default: the table's labels, or cause 1 .. cause K)\n"
    "  --title TEXT     the picture's title (default: none)\n"
    "  --xlabel TEXT    the label of the time axis (default: time)\n"
    "  --ylabel TEXT    the label of the other axis (default: cumulative incidence)\n"
    "  --width INCHES   the picture's width (default 8)\n"
    "  --height INCHES  the picture's height (default 5)\n"
    "  --dpi N          pixels per inch of a PNG picture (default 300)\n"
    "  --summary FILE   the JSON summary tilmar-exact wrote with the estimate table\n"
    "                   (--summary): each group's curves end at its last observed\n"
    "                   time, which the table alone does not carry (without it\n"
    "                   they end at the last atom)\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the version and exit\n"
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

enum Option {
    kHelpOption, kCsv, kTotal, kNoTotal, kPlot, kSvg, kFormat, kCauses, kTitle, kXLabel, kYLabel,
    kWidth, kHeight, kDpi, kVersion, kSummary
};

const std::vector<OptionDefinition> kSpecs = {
    {"--help", 'h', false},    {"--csv", 0, false},    {"--total", 0, false},  {"--no-total", 0, false},
    {"--plot", 0, true},     {"--svg", 0, true},     {"--format", 0, true},  {"--causes", 0, true},
    {"--title", 0, true},    {"--xlabel", 0, true},  {"--ylabel", 0, true},  {"--width", 0, true},
    {"--height", 0, true},   {"--dpi", 0, true},     {"--version", 0, false}, {"--summary", 0, true},
};

class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::map<Option, std::string> given;
    std::optional<std::string> input;
    std::optional<std::string> plot;
    PictureOptions picture;
    bool Has(Option option) const { return given.count(option) != 0; }
    // The option's value, empty when it is not given.
    std::string Value(Option option) const
    {
        const auto found = given.find(option);
        return found == given.end() ? std::string() : found->second;
    }
};

double Positive(const Options& options, Option option, double most, double fallback)
{
    const auto found = options.given.find(option);
    if (found == options.given.end())
        return fallback;
    const std::string& text = found->second;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !(value > 0) || !(value <= most))
        throw Refusal("option " + std::string(kSpecs[option].name) + " takes a number above 0 and at most " +
                      FormatDouble(most) + ", found \"" + ShowBytes(text) + "\"");
    return value;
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

Options ScanOptions(int argc, char** argv)
{
    Options options;
    ScannedArguments scanned;
    try {
        scanned = ScanArguments(argc, argv, kSpecs);
    } catch (const UsageError& error) {
        throw Refusal(std::string(error.what()) + " (see --help)");
    }
    for (const ScannedOption& option : scanned.options) {
        const Option which = static_cast<Option>(option.definition - kSpecs.data());
        if (!options.given.emplace(which, option.value).second)
            throw Refusal("option " + std::string(option.definition->name) + " is given twice");
    }
    if (options.Has(kHelpOption) || options.Has(kVersion))
        return options;
    if (scanned.operands.size() > 1)
        throw Refusal("only one input file can be given, found " + ShowBytes(scanned.operands[1]) + " after " +
                      ShowBytes(scanned.operands[0]));
    if (!scanned.operands.empty() && scanned.operands[0] != "-")
        options.input = scanned.operands[0];

    if (options.Has(kPlot) && options.Has(kSvg))
        throw Refusal("--plot and --svg both name the picture: give one of them");
    const bool csv = options.Has(kCsv);
    if (options.Has(kPlot) || options.Has(kSvg))
        options.plot = options.Value(options.Has(kPlot) ? kPlot : kSvg);
    if (options.plot && options.plot->empty())
        throw Refusal(std::string(options.Has(kPlot) ? "--plot" : "--svg") + " needs a file name");
    if (!csv && !options.plot)
        throw Refusal("nothing to do: give --csv, --plot FILE or --svg FILE (see --help)");
    if (options.Has(kTotal) && options.Has(kNoTotal))
        throw Refusal("--total and --no-total say the opposite: give one of them");
    if (options.Has(kNoTotal) && !options.plot)
        throw Refusal("--no-total needs --plot or --svg");
    for (Option option : {kFormat, kCauses, kTitle, kXLabel, kYLabel, kWidth, kHeight, kDpi, kSummary})
        if (options.Has(option) && !options.plot)
            throw Refusal(std::string(kSpecs[option].name) + " needs --plot or --svg");
    if (!options.plot)
        return options;

    PictureOptions& picture = options.picture;
    std::optional<PictureFormat> format = options.Has(kSvg) ? PictureFormat::Svg : FormatOfFile(*options.plot);
    if (options.Has(kFormat)) {
        const std::optional<PictureFormat> named = FormatNamed(options.Value(kFormat));
        if (!named)
            throw Refusal("option --format takes svg, png or pdf, found \"" + ShowBytes(options.Value(kFormat)) + "\"");
        if (options.Has(kSvg) && *named != PictureFormat::Svg)
            throw Refusal("--svg draws an SVG picture: give --plot FILE for --format " + options.Value(kFormat));
        format = named;
    }
    if (!format)
        throw Refusal(*options.plot == "-"
                          ? std::string("--plot - needs --format svg, png or pdf")
                          : "cannot tell the picture's format from the name " + ShowBytes(*options.plot) +
                                ": end it with .svg, .png or .pdf, or give --format");
    std::vector<RunFile> inputs = {{"the input", options.input.value_or("-")}};
    if (options.Has(kSummary))
        inputs.push_back({"--summary", options.Value(kSummary)});
    const std::string clash = FileClash(inputs, {{options.Has(kPlot) ? "--plot" : "--svg", *options.plot}});
    if (!clash.empty())
        throw Refusal(clash);
    if (csv && *options.plot == "-")
        throw Refusal("--csv and --plot - would both write to standard output: name a file for the picture");
    picture.format = *format;
    picture.title = options.Value(kTitle);
    if (options.Has(kXLabel))
        picture.xLabel = options.Value(kXLabel);
    if (options.Has(kYLabel))
        picture.yLabel = options.Value(kYLabel);
    if (options.Has(kCauses))
        picture.causeNames = SplitNames(options.Value(kCauses));
    picture.width = Positive(options, kWidth, 100, picture.width);
    picture.height = Positive(options, kHeight, 100, picture.height);
    picture.dpi = Positive(options, kDpi, 2400, picture.dpi);
    return options;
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
    for (const CauseEstimate& cause : output.causes)
        if (!cause.support.empty())
            return true;
    return false;
}

bool HasAtoms(const Estimate& estimate)
{
    for (const Curve& curve : estimate.curves)
        if (!curve.atoms.empty())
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
        ApplyFitEnds(estimate, ReadFitEnds(json));
    } catch (const OutputError& error) {
        ReportFailure(kProgram, summarySource,
                      (error.line > 0 ? "line " + std::to_string(error.line) + ": " : std::string()) + error.what());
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
    const size_t causeCount = isTable ? estimate.causeCount : output.causes.size();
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
    settings.total = causeCount >= 2 && !options.Has(kNoTotal);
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
    try {
        options = ScanOptions(argc, argv);
    } catch (const Refusal& refusal) {
        ProgressLine(std::string(kProgram) + ": " + refusal.what());
        return 1;
    }
    if (options.Has(kHelpOption))
        return WriteWhole("-", kHelp) ? 0 : 1;
    if (options.Has(kVersion))
        return WriteWhole("-", "tilmar-results " TILMAR_VERSION_STRING "\n") ? 0 : 1;

    std::string text;
    if (!ReadText(options.input, text))
        return 1;
    const std::string source = options.input ? ShowBytes(*options.input, 200) : "standard input";
    const bool isTable = LooksLikeEstimateTable(text);
    if (isTable && options.Has(kCsv)) {
        ReportFailure(kProgram, source, "--csv reads tilmar's output, and this is an estimate table already");
        return 1;
    }
    TilmarOutput output;
    Estimate estimate;
    try {
        if (isTable)
            estimate = ParseEstimateTable(text);
        else
            output = ParseTilmarOutput(text);
    } catch (const OutputError& error) {
        ReportFailure(kProgram, source, "line " + std::to_string(error.line) + ": " + error.what());
        return 1;
    }
    if (options.Has(kSummary) && !ApplySummary(options.Value(kSummary), isTable, estimate))
        return 1;

    if (options.plot && !PlotReady(source, isTable, estimate, output, options))
        return 1;

    // The table goes out first, in blocks as it is made; the picture only
    // after the table went out whole.
    if (options.Has(kCsv) && !WriteCsv(output, options.Has(kTotal)))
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
