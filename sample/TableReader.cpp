#include "sample/TableReader.h"

#include "sample/DecimalNumber.h"
#include "sample/ParallelTasks.h"
#include "tilmar/InputError.h"
#include "sample/SampleReader.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tilmar {

namespace {

// The bytes a block of the input takes at the least: one block on one
// thread, a smaller one on each of many (the blocks in flight are one per
// thread).
constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kThreadBlock = 1 << 18;

// Said of a header that holds ';' where a ',' is due: write.csv2 separates
// its fields with ';' (and writes decimal commas).
constexpr const char* kSemicolonHint = ". The header holds ';': a file of write.csv2, which separates fields with "
                                       "';' and writes decimal commas? Write it with write.csv, or as TSV with "
                                       "write.table(sep = \"\\t\")";

// "data.csv: line 17", as messages name a line.
std::string LineOf(const std::string& source, std::size_t line)
{
    return source + ": line " + std::to_string(line);
}

// The input in blocks of whole records: a block ends just after a line feed
// outside quotes, or at the end of the input, so that the records of each
// block can be read on their own (on a thread of their own). A record longer
// than a block makes its block longer. A UTF-8 byte-order mark at the start
// is left out.
class BlockReader {
public:
    BlockReader(std::istream& in, const std::string& source, std::size_t size = kBlock)
        : fIn(in), fSource(source), fSize(size)
    {
    }

    // The next block, into `block` (replacing its content); false when the
    // input is done.
    bool Next(std::vector<char>& block)
    {
        block.swap(fCarried);
        fCarried.clear();
        std::size_t scanned = 0; // block[0, scanned) holds no cut
        bool quoted = false;     // at `scanned`
        std::size_t cut = 0;     // just after the last line feed outside quotes
        for (;;) {
            const bool more = Read(block);
            if (!fStarted) {
                fStarted = true;
                if (block.size() >= 3 && std::memcmp(block.data(), "\xEF\xBB\xBF", 3) == 0)
                    block.erase(block.begin(), block.begin() + 3);
            }
            const char* data = block.data();
            const std::size_t size = block.size();
            // (An empty block has no data to pass to memchr.)
            if (scanned < size && !quoted && std::memchr(data + scanned, '"', size - scanned) == nullptr) {
                // No quote: the last line feed is the cut.
                const void* feed = memrchr(data + scanned, '\n', size - scanned);
                if (feed != nullptr)
                    cut = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
            } else {
                for (std::size_t i = scanned; i < size; ++i) {
                    if (data[i] == '"')
                        quoted = !quoted;
                    else if (data[i] == '\n' && !quoted)
                        cut = i + 1;
                }
            }
            scanned = size;
            if (!more) {
                // The end of the input ends the last record.
                return !block.empty();
            }
            if (cut > 0)
                break;
        }
        fCarried.assign(block.begin() + static_cast<std::ptrdiff_t>(cut), block.end());
        block.resize(cut);
        return true;
    }

private:
    // Appends the next fSize bytes of the input (fewer at its end); false
    // when the input has ended.
    bool Read(std::vector<char>& block)
    {
        if (fEnded)
            return false;
        const std::size_t kept = block.size();
        block.resize(kept + fSize);
        errno = 0;
        fIn.read(block.data() + kept, static_cast<std::streamsize>(fSize));
        const std::size_t got = static_cast<std::size_t>(fIn.gcount());
        block.resize(kept + got);
        if (got < fSize) {
            fEnded = true;
            if (fIn.bad()) {
                const int error = errno;
                throw InputError(fSource + ": the input could not be read" +
                                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
            }
        }
        return !fEnded || got > 0;
    }

    std::istream& fIn;
    const std::string& fSource;
    const std::size_t fSize;
    std::vector<char> fCarried; // read, after the last block's cut
    bool fStarted = false;
    bool fEnded = false;
};

// The records of one block of whole records (BlockReader), from the line
// where it begins.
class RecordScanner {
public:
    RecordScanner(const char* begin, const char* end, std::size_t line, char separator, const std::string& source)
        : fBegin(begin), fEnd(static_cast<std::size_t>(end - begin)), fLine(line), fSeparator(separator),
          fSource(source)
    {
    }

    // The fields of the next record that is not an empty line; false at the
    // end of the block. `line` receives the line where the record starts.
    bool Next(std::vector<std::string_view>& fields, std::size_t& line)
    {
        for (;;) {
            if (!Complete())
                return false;
            line = fLine;
            const bool empty = Split(fields);
            if (!empty)
                return true;
        }
    }

    std::string Where(std::size_t line) const { return LineOf(fSource, line); }

    // Whether field i of the last record was quoted: a quoted "NA" is the
    // text NA, as R writes a label of that name, not a missing value.
    bool Quoted(std::size_t i) const { return i < fQuoted.size() && fQuoted[i] != 0; }

    // The bytes not read yet.
    const char* Rest() const { return fBegin + fPos; }
    // The line after the last record read.
    std::size_t Line() const { return fLine; }

private:
    // Finds where the record at fPos ends (at its line feed, or the end of
    // the block); false when nothing is left.
    bool Complete()
    {
        if (fPos >= fEnd)
            return false;
        const char* first = fBegin + fPos;
        // Most records hold no quote: their end is the next line feed.
        const char* feed = static_cast<const char*>(std::memchr(first, '\n', fEnd - fPos));
        if (feed != nullptr && std::memchr(first, '"', static_cast<std::size_t>(feed - first)) == nullptr) {
            fRecordEnd = static_cast<std::size_t>(feed - fBegin);
            fPlain = true;
            return true;
        }
        fPlain = false;
        bool quoted = false;
        for (std::size_t scanned = fPos; scanned < fEnd; ++scanned) {
            const char c = fBegin[scanned];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\n' && !quoted) {
                fRecordEnd = scanned;
                return true;
            }
        }
        // Blocks end outside quotes but for the last.
        if (quoted)
            throw InputError(Where(fLine) + ": a quoted field that begins on this line is not "
                             "closed before the end of the input; end it with a '\"' (a quote "
                             "inside a quoted field is written twice, \"\")");
        fRecordEnd = fEnd;
        return true;
    }

    // Splits the record [fPos, fRecordEnd) into fields and moves past it;
    // true when it is an empty line.
    bool Split(std::vector<std::string_view>& fields)
    {
        fields.clear();
        fQuoted.clear();
        const char* p = fBegin + fPos;
        const char* end = fBegin + fRecordEnd;
        const std::size_t startLine = fLine;
        // The line feed that ends the record, and the lines inside quotes.
        fLine += fPlain ? 1 : static_cast<std::size_t>(std::count(p, end, '\n')) + 1;
        if (end > p && end[-1] == '\r')
            --end;
        fPos = fRecordEnd < fEnd ? fRecordEnd + 1 : fEnd;
        if (p == end)
            return true;
        // Quoted fields that hold a doubled quote are rewritten into storage
        // of their own; the number of such fields bounds its entries.
        std::size_t rewrites = 0;
        for (;;) {
            if (p < end && *p == '"') {
                ++p;
                const char* begin = p;
                bool doubled = false;
                for (;;) {
                    const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                    if (quote == nullptr)
                        throw InputError(Where(startLine) + ": a quoted field is not closed; end it with a '\"'");
                    if (quote + 1 < end && quote[1] == '"') {
                        doubled = true;
                        p = quote + 2;
                        continue;
                    }
                    p = quote;
                    break;
                }
                std::string_view field(begin, static_cast<std::size_t>(p - begin));
                ++p; // the closing quote
                if (p < end && *p != fSeparator)
                    throw InputError(Where(startLine) + ": field " + std::to_string(fields.size() + 1) +
                                     " has text after its closing quote: \"" +
                                     ShowBytes(std::string_view(p, static_cast<std::size_t>(end - p))) +
                                     "\"; quote the whole field, and write a quote inside it twice" +
                                     (*p == ';' && fSeparator == ',' ? kSemicolonHint : ""));
                if (doubled) {
                    if (fUnquoted.size() <= rewrites)
                        fUnquoted.emplace_back();
                    std::string& text = fUnquoted[rewrites++];
                    text.clear();
                    for (std::size_t i = 0; i < field.size(); ++i) {
                        text += field[i];
                        if (field[i] == '"')
                            ++i;
                    }
                    field = text;
                }
                fields.push_back(field);
                fQuoted.push_back(1);
            } else {
                const char* stop = static_cast<const char*>(std::memchr(p, fSeparator, static_cast<std::size_t>(end - p)));
                if (stop == nullptr)
                    stop = end;
                const std::string_view field(p, static_cast<std::size_t>(stop - p));
                if (field.find('"') != std::string_view::npos)
                    throw InputError(Where(startLine) + ": field " + std::to_string(fields.size() + 1) + " (\"" +
                                     ShowBytes(field) + "\") holds a quote but does not begin with one; "
                                     "quote the whole field, and write a quote inside it twice");
                fields.push_back(field);
                fQuoted.push_back(0);
                p = stop;
            }
            if (p == end)
                break;
            ++p; // the separator
            if (p == end) {
                fields.emplace_back();
                fQuoted.push_back(0);
                break;
            }
        }
        return false;
    }

    const char* fBegin;
    const std::size_t fEnd;
    std::size_t fLine;
    const char fSeparator;
    const std::string& fSource;
    std::deque<std::string> fUnquoted; // stays in place as it grows: fields point into it
    std::vector<char> fQuoted;         // per field of the last record
    std::size_t fPos = 0;
    std::size_t fRecordEnd = 0;
    bool fPlain = false; // the record holds no quote
};

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool Missing(std::string_view text)
{
    return text.empty() || text == "NA";
}

// A missing number: NaN too, which R takes for NA (is.na(NaN) is TRUE) and
// write.csv writes as it is.
bool MissingNumber(std::string_view text)
{
    return Missing(text) || text == "NaN" || text == "-NaN";
}

// The column positions of the header's names.
struct Columns {
    std::size_t left, right, cause, weight, group;
    std::size_t count;
};

Columns FindColumns(const std::vector<std::string_view>& header, const TableSettings& settings,
                    const std::string& where)
{
    auto find = [&](const std::string& name, const char* option) {
        std::size_t found = header.size();
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (Trimmed(header[i]) != name)
                continue;
            if (found < header.size())
                throw InputError(where + ": the column name \"" + ShowBytes(name) + "\" appears twice (columns " +
                                 std::to_string(found + 1) + " and " + std::to_string(i + 1) +
                                 "); rename one, or name the one to read with " + option);
            found = i;
        }
        if (found == header.size()) {
            std::string names;
            for (std::size_t i = 0; i < header.size() && i < 20; ++i)
                names += (i > 0 ? ", " : "") + ShowBytes(header[i]);
            if (header.size() > 20)
                names += ", ...";
            // write.csv2 separates its fields with ';' (and writes decimal
            // commas): the header then reads as one field.
            const bool semicolons = header.size() == 1 && header[0].find(';') != std::string_view::npos;
            throw InputError(where + ": there is no column named \"" + ShowBytes(name) + "\" (the header names " +
                             names + "); name the column to read with " + option + (semicolons ? kSemicolonHint : ""));
        }
        return found;
    };
    Columns columns;
    columns.count = header.size();
    columns.left = find(settings.left, "--left");
    columns.right = find(settings.right, "--right");
    columns.cause = find(settings.cause, "--cause");
    columns.weight = settings.weight.empty() ? header.size() : find(settings.weight, "--weight");
    columns.group = settings.group.empty() ? header.size() : find(settings.group, "--group");
    return columns;
}

// A number as R writes it; throws naming the line and the column.
template <typename Where>
double ReadNumber(std::string_view field, const Where& where, const std::string& column, bool missingAllowed)
{
    double value = 0;
    switch (ReadNumberText(field, value)) {
    case NumberText::Value:
        return value;
    case NumberText::Missing:
        if (!missingAllowed) {
            const std::string_view text = Trimmed(field);
            throw InputError(where() + ", column " + column + ": the value is missing (" +
                             (text.empty() ? std::string("empty") : std::string(text)) +
                             "); every row needs a " + column);
        }
        return value;
    case NumberText::NotNumber:
        throw InputError(where() + ", column " + column + ": \"" + ShowBytes(Trimmed(field)) + "\" is not a number; "
                         "write numbers as 12, 0.5 or 1e-05, Inf or -Inf for an open end, NA for a missing value");
    case NumberText::OutOfRange:
        break;
    }
    throw InputError(where() + ", column " + column + ": " + ShowBytes(Trimmed(field)) +
                     " is outside the range of a double");
}

// Distinct texts of a column, numbered as they first appear.
class Levels {
public:
    int Id(std::string_view text)
    {
        auto found = fIds.find(text);
        if (found != fIds.end())
            return found->second;
        const int id = static_cast<int>(fTexts.size());
        fTexts.emplace_back(text);
        fIds.emplace(fTexts.back(), id);
        return id;
    }
    bool Has(std::string_view text) const { return fIds.find(text) != fIds.end(); }
    const std::vector<std::string>& Texts() const { return fTexts; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> fIds;
    std::vector<std::string> fTexts;
};

// Rows without a cause, as the data wrote them.
constexpr int kNaCause = -1, kEmptyCause = -2, kNanCause = -3;

// Whether a cause's text reads as a number (R's numbers, Inf and -Inf among
// them), and its value.
bool ReadCauseNumber(const std::string& text, double& value)
{
    if (text == "Inf" || text == "+Inf" || text == "-Inf") {
        value = text[0] == '-' ? -INFINITY : INFINITY;
        return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    const char* greedyEnd = nullptr;
    bool inRange = false;
    if (text.empty() || ParseDecimal(first, last, greedyEnd, value, inRange) != last || greedyEnd != last)
        return false;
    if (!inRange) // beyond a double: too large, or too small to be 0
        value = text.find_first_of("eE") != std::string::npos && text.find("-", text.find_first_of("eE")) !=
                    std::string::npos ? NAN : (text[0] == '-' ? -INFINITY : INFINITY);
    return true;
}

// The line of each row, kept as runs of rows on consecutive lines: one run
// for a table without empty lines or line ends inside quotes.
class LineMap {
public:
    void Add(std::size_t row, std::size_t line)
    {
        if (fRuns.empty() || fRuns.back().line + (row - fRuns.back().row) != line)
            fRuns.push_back({row, line});
    }
    std::size_t Line(std::size_t row) const
    {
        const auto after = std::upper_bound(fRuns.begin(), fRuns.end(), row,
                                            [](std::size_t r, const Run& run) { return r < run.row; });
        const Run& run = *(after - 1);
        return run.line + (row - run.row);
    }
    // Appends the rows of `other`, its row 0 our row `row`, its line 1 our
    // line `line`.
    void Append(const LineMap& other, std::size_t row, std::size_t line)
    {
        for (const Run& run : other.fRuns)
            Add(run.row + row, run.line - 1 + line);
    }

private:
    struct Run {
        std::size_t row, line;
    };
    std::vector<Run> fRuns;
};

// What the rows give, row by row: the numbers, and the causes' and groups'
// texts as levels.
struct RowsRead {
    std::vector<double> left, right, weight;
    std::vector<int> causeId; // the cause's level, or kEmptyCause, kNaCause, kNanCause for no event
    std::vector<int> groupId;
    LineMap lines;
    Levels causes, groups;

    std::size_t Rows() const { return left.size(); }

    // The line of the first row of this cause level.
    std::size_t FirstLine(std::size_t level) const
    {
        return lines.Line(static_cast<std::size_t>(
            std::find(causeId.begin(), causeId.end(), static_cast<int>(level)) - causeId.begin()));
    }

    void Reserve(std::size_t rows, const Columns& columns)
    {
        left.reserve(rows);
        right.reserve(rows);
        causeId.reserve(rows);
        if (columns.weight < columns.count)
            weight.reserve(rows);
        if (columns.group < columns.count)
            groupId.reserve(rows);
    }
};

// A column name as messages show it.
std::string Shown(const std::string& name)
{
    return ShowBytes(name, name.size());
}

// The column names as messages show them.
struct ShownNames {
    explicit ShownNames(const TableSettings& settings)
        : left(Shown(settings.left)), right(Shown(settings.right)), cause(Shown(settings.cause)),
          weight(Shown(settings.weight)), group(Shown(settings.group))
    {
    }
    std::string left, right, cause, weight, group;
};

// Reads the rows of a scanner's block into `rows`, after those it holds.
void ReadRows(RecordScanner& scanner, const Columns& columns, const ShownNames& shown, RowsRead& rows)
{
    std::vector<std::string_view> fields;
    std::size_t line = 0;
    while (scanner.Next(fields, line)) {
        const auto where = [&scanner, line] { return scanner.Where(line); };
        if (fields.size() != columns.count)
            throw InputError(where() + ": " + FieldCountMismatch(fields.size(), columns.count));
        rows.lines.Add(rows.Rows(), line);
        rows.left.push_back(ReadNumber(fields[columns.left], where, shown.left, true));
        rows.right.push_back(ReadNumber(fields[columns.right], where, shown.right, true));
        // NA, NaN and an empty field mean no event, each kept apart for the
        // messages; a quoted NA or NaN is a label of that name.
        const std::string_view cause = Trimmed(fields[columns.cause]);
        const bool quoted = scanner.Quoted(columns.cause);
        if (cause.empty())
            rows.causeId.push_back(kEmptyCause);
        else if (!quoted && (cause == "NA" || cause == "NaN" || cause == "-NaN"))
            rows.causeId.push_back(cause == "NA" ? kNaCause : kNanCause);
        else
            rows.causeId.push_back(rows.causes.Id(cause));
        if (rows.causes.Texts().size() > static_cast<std::size_t>(kMaxCauses))
            throw InputError(where() + ", column " + shown.cause + ": more than " + std::to_string(kMaxCauses) +
                             " distinct causes, above the limit of " + std::to_string(kMaxCauses) +
                             " causes; is " + shown.cause + " the column of causes?");
        if (columns.weight < columns.count)
            rows.weight.push_back(ReadNumber(fields[columns.weight], where, shown.weight, false));
        if (columns.group < columns.count) {
            const std::string_view group = fields[columns.group];
            if (Missing(Trimmed(group)) && !(scanner.Quoted(columns.group) && group == "NA"))
                throw InputError(where() + ", column " + shown.group + ": the group is missing (" +
                                 (group.empty() ? std::string("empty") : std::string("NA")) +
                                 "); every row needs its group");
            rows.groupId.push_back(rows.groups.Id(Trimmed(group)));
        }
    }
}

// The level ids of `part` as ids of `whole`, whose levels gain those it
// lacks, in the order `part` met them.
std::vector<int> MergeLevels(const Levels& part, Levels& whole)
{
    std::vector<int> ids;
    ids.reserve(part.Texts().size());
    for (const std::string& text : part.Texts())
        ids.push_back(whole.Id(text));
    return ids;
}

// Appends the rows of a block read on its own, from line `line`, to `rows`.
void AppendRows(const RowsRead& part, std::size_t line, RowsRead& rows)
{
    rows.lines.Append(part.lines, rows.Rows(), line);
    rows.left.insert(rows.left.end(), part.left.begin(), part.left.end());
    rows.right.insert(rows.right.end(), part.right.begin(), part.right.end());
    rows.weight.insert(rows.weight.end(), part.weight.begin(), part.weight.end());
    const std::vector<int> causeOf = MergeLevels(part.causes, rows.causes);
    for (const int id : part.causeId)
        rows.causeId.push_back(id < 0 ? id : causeOf[static_cast<std::size_t>(id)]);
    const std::vector<int> groupOf = MergeLevels(part.groups, rows.groups);
    for (const int id : part.groupId)
        rows.groupId.push_back(groupOf[static_cast<std::size_t>(id)]);
}

// A block of whole records and where its rows begin in it.
struct Block {
    std::vector<char> bytes;
    std::size_t begin = 0;
};

// Reads the rows of the blocks that follow the header (the first of them
// holds it, before `first.begin`), `threads` blocks at a time, each on a
// thread of its own, the rows joined in file order. A block that fails is
// read again after the blocks before it, on this thread, into the rows read
// so far, so that the first bad row of the file is the one reported, as a
// reading on one thread reports it.
RowsRead ReadAllRows(BlockReader& reader, Block first, std::size_t line, const Columns& columns,
                     const TableSettings& settings, std::size_t bytesLeft)
{
    const char separator = settings.format == TableFormat::Tsv ? '\t' : ',';
    const ShownNames shown(settings);
    RowsRead rows;
    auto readHere = [&](const Block& block, std::size_t from) {
        RecordScanner scanner(block.bytes.data() + block.begin, block.bytes.data() + block.bytes.size(), from,
                              separator, settings.source);
        ReadRows(scanner, columns, shown, rows);
        return scanner.Line();
    };
    // The first block tells how many rows the rest of a file holds.
    line = readHere(first, line);
    const std::size_t firstBytes = first.bytes.size() - first.begin;
    if (bytesLeft > 0 && firstBytes > 0)
        rows.Reserve(rows.Rows() + static_cast<std::size_t>(static_cast<double>(rows.Rows() + 1) * 1.25 *
                                                            static_cast<double>(bytesLeft) /
                                                            static_cast<double>(firstBytes)),
                     columns);
    const int threads = ThreadsFor(settings.threads);
    std::vector<Block> batch(static_cast<std::size_t>(threads));
    std::vector<RowsRead> parts(batch.size());
    std::vector<std::size_t> lines(batch.size());
    std::vector<std::exception_ptr> failures(batch.size());
    for (;;) {
        std::size_t count = 0;
        while (count < batch.size() && reader.Next(batch[count].bytes))
            ++count;
        if (count == 0)
            break;
        if (threads == 1) {
            line = readHere(batch[0], line);
            continue;
        }
        // The parts' columns are taken here, as many rows as a block's bytes
        // can hold (a row takes a byte a field at the least), so that the
        // threads write into storage this thread frees, not into their own.
        for (std::size_t k = 0; k < count; ++k) {
            parts[k] = RowsRead();
            parts[k].Reserve(batch[k].bytes.size() / columns.count + 1, columns);
        }
        RunTasks(threads, static_cast<int>(count), [&](int k) {
            const Block& block = batch[static_cast<std::size_t>(k)];
            RowsRead& part = parts[static_cast<std::size_t>(k)];
            failures[static_cast<std::size_t>(k)] = nullptr;
            try {
                RecordScanner scanner(block.bytes.data(), block.bytes.data() + block.bytes.size(), 1, separator,
                                      settings.source);
                ReadRows(scanner, columns, shown, part);
                lines[static_cast<std::size_t>(k)] = scanner.Line() - 1;
            } catch (...) {
                failures[static_cast<std::size_t>(k)] = std::current_exception();
            }
        });
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t newCauses = 0;
            for (const std::string& text : parts[k].causes.Texts())
                newCauses += rows.causes.Has(text) ? 0 : 1;
            if (failures[k] != nullptr || rows.causes.Texts().size() + newCauses > static_cast<std::size_t>(kMaxCauses)) {
                // Bad input is found again, and reported, by this thread;
                // any other failure is passed on as it is.
                if (failures[k] != nullptr) {
                    try {
                        std::rethrow_exception(failures[k]);
                    } catch (const InputError&) {
                    }
                }
                line = readHere(batch[k], line);
                continue;
            }
            AppendRows(parts[k], line, rows);
            line += lines[k];
        }
    }
    return rows;
}

// The cause levels that read as numbers, checked: per level its whole number,
// or -1 for a label.
struct CauseNumbers {
    std::vector<long long> number;
    bool all = true; // every level a number
    long long largest = 0;
};

CauseNumbers ReadCauseNumbers(const std::string& source, const RowsRead& rows, const std::string& causeShown)
{
    const std::vector<std::string>& causeTexts = rows.causes.Texts();
    CauseNumbers numbers;
    numbers.number.assign(causeTexts.size(), -1);
    for (std::size_t i = 0; i < causeTexts.size(); ++i) {
        double value = 0;
        if (!ReadCauseNumber(causeTexts[i], value)) {
            numbers.all = false;
            continue;
        }
        const std::string where = LineOf(source, rows.FirstLine(i)) + ", column " + causeShown + ": ";
        if (value < 0)
            throw InputError(where + ShowBytes(causeTexts[i]) + " is not a cause: causes are 1.." +
                             std::to_string(kMaxCauses) + " or labels, and NA or 0 means no event");
        if (!(value == std::floor(value)))
            throw InputError(where + ShowBytes(causeTexts[i]) + " is not a whole number: a cause written as a "
                             "number is one of 1..K, and NA or 0 means no event; a label is a text that is not a "
                             "number, such as death");
        if (value > kMaxCauses)
            throw InputError(where + AboveCauseLimit(ShowBytes(causeTexts[i])));
        numbers.number[i] = static_cast<long long>(value);
        numbers.largest = std::max(numbers.largest, numbers.number[i]);
    }
    return numbers;
}

// The causes when the levels are labels or names of numbers: the distinct
// names, a number's its canonical integer, numbered in sorted (byte) order
// into data; returns the cause of each level (0 for no event).
std::vector<int> NameCauses(const std::vector<std::string>& causeTexts, const std::vector<long long>& number,
                            const TableSettings& settings, const std::string& causeShown, Observations& data)
{
    std::vector<std::string> names;
    std::vector<std::string> nameOf(causeTexts.size());
    for (std::size_t i = 0; i < causeTexts.size(); ++i) {
        if (number[i] == 0)
            continue;
        nameOf[i] = number[i] > 0 ? std::to_string(number[i]) : causeTexts[i];
        names.push_back(nameOf[i]);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (settings.causes > 0 && names.size() > static_cast<std::size_t>(settings.causes))
        throw InputError(settings.source + ", column " + causeShown + ": the table names " +
                         std::to_string(names.size()) + " causes, more than the " +
                         std::to_string(settings.causes) + " declared with --causes");
    std::vector<int> causeOf(causeTexts.size(), 0);
    for (std::size_t i = 0; i < causeTexts.size(); ++i)
        if (number[i] != 0)
            causeOf[i] = static_cast<int>(std::lower_bound(names.begin(), names.end(), nameOf[i]) -
                                          names.begin()) + 1;
    data.causeCount = std::max(static_cast<int>(names.size()), settings.causes);
    data.causeNames = std::move(names);
    for (int c = static_cast<int>(data.causeNames.size()) + 1; c <= data.causeCount; ++c)
        data.causeNames.push_back(std::to_string(c));
    return causeOf;
}

// Causes: a value that reads as a number is that number, however it is
// written (1, 1.0, +1, 01 and 1e0 are one cause, named 1); it must be a
// whole number, 0 meaning no event. When every cause is a number they are
// the causes 1..K; otherwise the causes are the labels and the numbers'
// names, numbered in sorted (byte) order. Sets data's causes, and the texts
// the checks show them by, from the row's levels (which it takes).
void SetCauses(const TableSettings& settings, RowsRead& rows, Observations& data)
{
    const std::string causeShown = Shown(settings.cause);
    const std::vector<std::string>& causeTexts = rows.causes.Texts();
    const CauseNumbers numbers = ReadCauseNumbers(settings.source, rows, causeShown);
    const std::vector<long long>& number = numbers.number;
    std::vector<int> causeOf(causeTexts.size(), 0);
    if (numbers.all) {
        for (std::size_t i = 0; i < causeTexts.size(); ++i)
            causeOf[i] = static_cast<int>(number[i]);
        if (settings.causes > 0 && numbers.largest > settings.causes) {
            const std::size_t level = static_cast<std::size_t>(
                std::find(number.begin(), number.end(), numbers.largest) - number.begin());
            throw InputError(LineOf(settings.source, rows.FirstLine(level)) + ", column " + causeShown + ": cause " +
                             std::to_string(numbers.largest) + " is above the " + std::to_string(settings.causes) +
                             " causes declared with --causes");
        }
        data.causeCount = std::max(static_cast<int>(numbers.largest), settings.causes);
    } else {
        causeOf = NameCauses(causeTexts, number, settings, causeShown, data);
    }
    const std::vector<int>& causeId = rows.causeId;
    data.cause.resize(causeId.size());
    for (std::size_t i = 0; i < causeId.size(); ++i)
        data.cause[i] = causeId[i] < 0 ? 0 : causeOf[static_cast<std::size_t>(causeId[i])];
    // The checks show each cause as the data wrote it; the texts go after them.
    auto written = std::make_shared<std::vector<int>>(std::move(rows.causeId));
    std::vector<std::string> shownLevel(causeTexts.size());
    for (std::size_t i = 0; i < causeTexts.size(); ++i)
        shownLevel[i] = number[i] >= 0 ? ShowBytes(causeTexts[i]) : ShowQuoted(causeTexts[i]);
    data.causeText = [written, shownLevel = std::move(shownLevel)](std::size_t row) -> std::string {
        const int id = (*written)[row];
        return id == kEmptyCause ? "\"\"" : id == kNaCause ? "NA" : id == kNanCause ? "NaN"
                                                                         : shownLevel[static_cast<std::size_t>(id)];
    };
}

// Groups in sorted order: as numbers when every one is a number.
void SetGroups(const Levels& groups, const std::vector<int>& groupId, Observations& data)
{
    const std::vector<std::string>& texts = groups.Texts();
    std::vector<double> value(texts.size());
    bool numericGroups = true;
    for (std::size_t i = 0; i < texts.size() && numericGroups; ++i)
        numericGroups = WholeDecimal(Trimmed(texts[i]), value[i]);
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (numericGroups && value[a] != value[b])
            return value[a] < value[b];
        return texts[a] < texts[b];
    });
    std::vector<int> rank(texts.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = static_cast<int>(r);
        data.groupNames.push_back(texts[order[r]]);
    }
    data.group.resize(groupId.size());
    for (std::size_t i = 0; i < groupId.size(); ++i)
        data.group[i] = rank[static_cast<std::size_t>(groupId[i])];
}

} // namespace

NumberText ReadNumberText(std::string_view field, double& value)
{
    const std::string_view text = Trimmed(field);
    if (MissingNumber(text)) {
        value = NAN;
        return NumberText::Missing;
    }
    if (text == "Inf" || text == "+Inf" || text == "-Inf") {
        value = text[0] == '-' ? -INFINITY : INFINITY;
        return NumberText::Value;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    const char* greedyEnd = nullptr;
    bool inRange = false;
    const char* stop = ParseDecimal(first, last, greedyEnd, value, inRange);
    if (stop != last || greedyEnd != last)
        return NumberText::NotNumber;
    return inRange ? NumberText::Value : NumberText::OutOfRange;
}

std::string FieldCountMismatch(std::size_t fields, std::size_t columns)
{
    return "the row has " + std::to_string(fields) + " field" + (fields == 1 ? "" : "s") + ", the header " +
           std::to_string(columns) + "; every row has one field per column (a field that holds the separator is "
           "quoted)";
}

// The records of one block after another.
struct CsvRecords::Scanner {
    Scanner(std::istream& in, char fieldSeparator, std::string name)
        : source(std::move(name)), reader(in, source), separator(fieldSeparator)
    {
    }

    bool Next(std::vector<std::string_view>& fields, std::size_t& line)
    {
        for (;;) {
            if (records && records->Next(fields, line))
                return true;
            if (!reader.Next(block))
                return false;
            records.emplace(block.data(), block.data() + block.size(), records ? records->Line() : 1, separator,
                            source);
        }
    }

    std::string source; // before the reader and the records, which keep a reference to it
    BlockReader reader;
    const char separator;
    std::vector<char> block;
    std::optional<RecordScanner> records;
};

CsvRecords::CsvRecords(std::istream& in, TableFormat format, std::string source)
    : fScanner(std::make_unique<Scanner>(in, format == TableFormat::Tsv ? '\t' : ',', std::move(source)))
{
}

CsvRecords::~CsvRecords() = default;

bool CsvRecords::Next(std::vector<std::string_view>& fields)
{
    return fScanner->Next(fields, fLine);
}

std::string CsvRecords::Where() const
{
    return LineOf(fScanner->source, fLine);
}

bool CsvRecords::Quoted(std::size_t i) const
{
    return fScanner->records && fScanner->records->Quoted(i);
}

Observations ReadTable(std::istream& in, const TableSettings& settings)
{
    const std::size_t bytes = BytesLeft(in);
    BlockReader reader(in, settings.source, ThreadsFor(settings.threads) > 1 ? kThreadBlock : kBlock);
    // The header is the first record that is not an empty line.
    Block first;
    std::vector<std::string_view> fields;
    std::vector<std::string> names; // the header's
    std::size_t line = 1;
    std::size_t headerLine = 0;
    std::size_t read = 0;
    for (;;) {
        if (!reader.Next(first.bytes))
            throw InputError(settings.source + ": the input is empty; a table begins with a header line naming "
                             "its columns, such as left,right,cause");
        read += first.bytes.size();
        RecordScanner header(first.bytes.data(), first.bytes.data() + first.bytes.size(), line,
                             settings.format == TableFormat::Tsv ? '\t' : ',', settings.source);
        if (header.Next(fields, headerLine)) {
            first.begin = static_cast<std::size_t>(header.Rest() - first.bytes.data());
            line = header.Line();
            // A field unquoted into the scanner's own storage goes with it.
            names.assign(fields.begin(), fields.end());
            break;
        }
        line = header.Line();
    }
    fields.assign(names.begin(), names.end());
    const Columns columns = FindColumns(fields, settings, LineOf(settings.source, headerLine));

    Observations data;
    data.leftName = settings.left;
    data.rightName = settings.right;
    data.causeName = settings.cause;
    data.weightName = settings.weight;
    data.source = settings.source;
    RowsRead rows = ReadAllRows(reader, std::move(first), line, columns, settings, bytes > read ? bytes - read : 0);
    if (rows.Rows() == 0)
        throw InputError(settings.source + ": the table has a header but no rows");
    data.left = std::move(rows.left);
    data.right = std::move(rows.right);
    data.weight = std::move(rows.weight);
    SetCauses(settings, rows, data);
    if (columns.group < columns.count)
        SetGroups(rows.groups, rows.groupId, data);
    rows.groupId = std::vector<int>();

    const std::string source = settings.source;
    data.rowName = [source, lines = std::make_shared<LineMap>(std::move(rows.lines))](std::size_t row) {
        return LineOf(source, lines->Line(row));
    };
    CheckObservations(data, settings.threads);
    data.causeText = nullptr;
    return data;
}

} // namespace tilmar
