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
#include "programs/results/ResultsOptions.h"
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
               ResultsSettings& options)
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
    ResultsSettings options;
    const OptionTable table = ResultsOptions(options);
    try {
        ScanSettings(argc, argv, table, options);
    } catch (const UsageError& error) {
        ProgressLine(std::string(kProgram) + ": " + error.what());
        return 1;
    }
    if (options.help)
        return WriteWhole("-", ResultsHelp(table)) ? 0 : 1;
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
