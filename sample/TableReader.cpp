#include "sample/TableReader.h"

#include "sample/DecimalNumber.h"
#include "tilmar/InputError.h"
#include "sample/SampleReader.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <istream>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tilmar {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// Said of a header that holds ';' where a ',' is due: write.csv2 separates
// its fields with ';' (and writes decimal commas).
constexpr const char* kSemicolonHint = ". The header holds ';': a file of write.csv2, which separates fields with "
                                       "';' and writes decimal commas? Write it with write.csv, or as TSV with "
                                       "write.table(sep = \"\\t\")";

// Records of a CSV or TSV text, read in large blocks. A record is complete
// once its line end (outside quotes) is in the buffer or the input has
// ended; one that runs into the end of the buffer is scanned again after the
// next read.
class RecordScanner {
public:
    RecordScanner(std::istream& in, char separator, const std::string& source)
        : fIn(in), fSeparator(separator), fSource(source)
    {
    }

    // The fields of the next record that is not an empty line; false at the
    // end of the input. `line` receives the line where the record starts.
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

    std::string Where(std::size_t line) const { return fSource + ": line " + std::to_string(line); }

    // Whether field i of the last record was quoted: a quoted "NA" is the
    // text NA, as R writes a label of that name, not a missing value.
    bool Quoted(std::size_t i) const { return i < fQuoted.size() && fQuoted[i] != 0; }

private:
    // Makes sure the whole record at fPos is in the buffer; fRecordEnd is
    // where it ends (at its line feed, or the end of the input). False when
    // nothing is left.
    bool Complete()
    {
        if (!fStarted) {
            fStarted = true;
            Fill();
            if (fEnd - fPos >= 3 && std::memcmp(fBuffer.data() + fPos, "\xEF\xBB\xBF", 3) == 0)
                fPos += 3;
        }
        std::size_t scanned = fPos;
        bool quoted = false;
        // Most records hold no quote: their end is the next line feed.
        const char* first = fBuffer.data() + fPos;
        const char* feed = static_cast<const char*>(std::memchr(first, '\n', fEnd - fPos));
        if (feed != nullptr && std::memchr(first, '"', static_cast<std::size_t>(feed - first)) == nullptr) {
            fRecordEnd = static_cast<std::size_t>(feed - fBuffer.data());
            fPlain = true;
            return true;
        }
        fPlain = false;
        for (;;) {
            for (; scanned < fEnd; ++scanned) {
                const char c = fBuffer[scanned];
                if (c == '"') {
                    quoted = !quoted;
                } else if (c == '\n' && !quoted) {
                    fRecordEnd = scanned;
                    return true;
                }
            }
            const std::size_t offset = scanned - fPos;
            if (!Fill()) {
                if (quoted)
                    throw InputError(Where(fLine) + ": a quoted field that begins on this line is not "
                                     "closed before the end of the input; end it with a '\"' (a quote "
                                     "inside a quoted field is written twice, \"\")");
                fRecordEnd = fEnd;
                return fPos < fEnd;
            }
            scanned = fPos + offset;
        }
    }

    // Splits the record [fPos, fRecordEnd) into fields and moves past it;
    // true when it is an empty line.
    bool Split(std::vector<std::string_view>& fields)
    {
        fields.clear();
        fQuoted.clear();
        const char* p = fBuffer.data() + fPos;
        const char* end = fBuffer.data() + fRecordEnd;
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

    // Moves the unread bytes to the front and reads the next block after
    // them; false when nothing more could be read.
    bool Fill()
    {
        if (fEnded)
            return false;
        const std::size_t kept = fEnd - fPos;
        if (kept > 0) // the buffer is still unallocated before the first block
            std::memmove(fBuffer.data(), fBuffer.data() + fPos, kept);
        fRecordEnd -= std::min(fRecordEnd, fPos);
        fPos = 0;
        fEnd = kept;
        if (fBuffer.size() < kept + kBlock)
            fBuffer.resize(std::max(kept + kBlock, 2 * fBuffer.size()));
        errno = 0;
        fIn.read(fBuffer.data() + fEnd, static_cast<std::streamsize>(kBlock));
        const std::size_t got = static_cast<std::size_t>(fIn.gcount());
        fEnd += got;
        if (got < kBlock) {
            fEnded = true;
            if (fIn.bad()) {
                const int error = errno;
                throw InputError(fSource + ": the input could not be read" +
                                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
            }
        }
        return got > 0;
    }

    std::istream& fIn;
    const char fSeparator;
    const std::string& fSource;
    std::vector<char> fBuffer;
    std::deque<std::string> fUnquoted; // stays in place as it grows: fields point into it
    std::vector<char> fQuoted;         // per field of the last record
    std::size_t fPos = 0;
    std::size_t fEnd = 0;
    std::size_t fRecordEnd = 0;
    std::size_t fLine = 1;
    bool fStarted = false;
    bool fEnded = false;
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
    const std::vector<std::string>& Texts() const { return fTexts; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> fIds;
    std::vector<std::string> fTexts;
};

// A label as messages show it, in quotes.
std::string Quoted(std::string_view text)
{
    std::string quoted(1, '"');
    quoted += ShowBytes(text);
    quoted += '"';
    return quoted;
}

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

// What the rows give besides their numbers, row by row.
struct RowsRead {
    std::shared_ptr<std::vector<std::size_t>> lines = std::make_shared<std::vector<std::size_t>>();
    std::vector<int> causeId; // the cause's level, or kEmptyCause, kNaCause, kNanCause for no event
    std::vector<int> groupId;
    Levels causes, groups;

    // The line of the first row of this cause level.
    std::size_t FirstLine(std::size_t level) const
    {
        return (*lines)[static_cast<std::size_t>(std::find(causeId.begin(), causeId.end(), static_cast<int>(level)) -
                                                 causeId.begin())];
    }
};

// The column names as messages show them.
std::string Shown(const std::string& name)
{
    return ShowBytes(name, name.size());
}

// Reads the rows after the header: the times and weights into data, the
// causes' and groups' texts as levels.
RowsRead ReadRows(RecordScanner& scanner, const Columns& columns, const TableSettings& settings,
                  Observations& data)
{
    const std::string leftShown = Shown(settings.left), rightShown = Shown(settings.right),
                      causeShown = Shown(settings.cause), weightShown = Shown(settings.weight),
                      groupShown = Shown(settings.group);
    RowsRead rows;
    std::vector<std::string_view> fields;
    std::size_t line = 0;
    while (scanner.Next(fields, line)) {
        const auto where = [&scanner, line] { return scanner.Where(line); };
        if (fields.size() != columns.count)
            throw InputError(where() + ": " + FieldCountMismatch(fields.size(), columns.count));
        rows.lines->push_back(line);
        data.left.push_back(ReadNumber(fields[columns.left], where, leftShown, true));
        data.right.push_back(ReadNumber(fields[columns.right], where, rightShown, true));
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
            throw InputError(where() + ", column " + causeShown + ": more than " + std::to_string(kMaxCauses) +
                             " distinct causes, above the limit of " + std::to_string(kMaxCauses) +
                             " causes; is " + causeShown + " the column of causes?");
        if (columns.weight < columns.count)
            data.weight.push_back(ReadNumber(fields[columns.weight], where, weightShown, false));
        if (columns.group < columns.count) {
            const std::string_view group = fields[columns.group];
            if (Missing(Trimmed(group)) && !(scanner.Quoted(columns.group) && group == "NA"))
                throw InputError(where() + ", column " + groupShown + ": the group is missing (" +
                                 (group.empty() ? std::string("empty") : std::string("NA")) +
                                 "); every row needs its group");
            rows.groupId.push_back(rows.groups.Id(Trimmed(group)));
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

CauseNumbers ReadCauseNumbers(const RecordScanner& scanner, const RowsRead& rows, const std::string& causeShown)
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
        const std::string where = scanner.Where(rows.FirstLine(i)) + ", column " + causeShown + ": ";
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
void SetCauses(const RecordScanner& scanner, const TableSettings& settings, RowsRead& rows, Observations& data)
{
    const std::string causeShown = Shown(settings.cause);
    const std::vector<std::string>& causeTexts = rows.causes.Texts();
    const CauseNumbers numbers = ReadCauseNumbers(scanner, rows, causeShown);
    const std::vector<long long>& number = numbers.number;
    std::vector<int> causeOf(causeTexts.size(), 0);
    if (numbers.all) {
        for (std::size_t i = 0; i < causeTexts.size(); ++i)
            causeOf[i] = static_cast<int>(number[i]);
        if (settings.causes > 0 && numbers.largest > settings.causes) {
            const std::size_t level = static_cast<std::size_t>(
                std::find(number.begin(), number.end(), numbers.largest) - number.begin());
            throw InputError(scanner.Where(rows.FirstLine(level)) + ", column " + causeShown + ": cause " +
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
        shownLevel[i] = number[i] >= 0 ? ShowBytes(causeTexts[i]) : Quoted(causeTexts[i]);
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
    for (std::size_t i = 0; i < texts.size() && numericGroups; ++i) {
        const std::string_view text = Trimmed(texts[i]);
        const char* greedyEnd = nullptr;
        bool inRange = false;
        numericGroups = !text.empty() &&
                        ParseDecimal(text.data(), text.data() + text.size(), greedyEnd, value[i], inRange) ==
                            text.data() + text.size() &&
                        greedyEnd == text.data() + text.size() && inRange;
    }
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

struct CsvRecords::Scanner {
    Scanner(std::istream& in, char separator, std::string name)
        : source(std::move(name)), records(in, separator, source)
    {
    }
    std::string source; // before the records, which keep a reference to it
    RecordScanner records;
};

CsvRecords::CsvRecords(std::istream& in, TableFormat format, std::string source)
    : fScanner(std::make_unique<Scanner>(in, format == TableFormat::Tsv ? '\t' : ',', std::move(source)))
{
}

CsvRecords::~CsvRecords() = default;

bool CsvRecords::Next(std::vector<std::string_view>& fields)
{
    return fScanner->records.Next(fields, fLine);
}

std::string CsvRecords::Where() const
{
    return fScanner->records.Where(fLine);
}

bool CsvRecords::Quoted(std::size_t i) const
{
    return fScanner->records.Quoted(i);
}

Observations ReadTable(std::istream& in, const TableSettings& settings)
{
    RecordScanner scanner(in, settings.format == TableFormat::Tsv ? '\t' : ',', settings.source);
    std::vector<std::string_view> fields;
    std::size_t line = 0;
    if (!scanner.Next(fields, line))
        throw InputError(settings.source + ": the input is empty; a table begins with a header line naming "
                         "its columns, such as left,right,cause");
    const Columns columns = FindColumns(fields, settings, scanner.Where(line));

    Observations data;
    data.leftName = settings.left;
    data.rightName = settings.right;
    data.causeName = settings.cause;
    data.weightName = settings.weight;
    data.source = settings.source;
    RowsRead rows = ReadRows(scanner, columns, settings, data);
    if (rows.lines->empty())
        throw InputError(settings.source + ": the table has a header but no rows");
    SetCauses(scanner, settings, rows, data);
    if (columns.group < columns.count)
        SetGroups(rows.groups, rows.groupId, data);

    const std::string source = settings.source;
    data.rowName = [source, lines = rows.lines](std::size_t row) {
        return source + ": line " + std::to_string((*lines)[row]);
    };
    CheckObservations(data);
    data.causeText = nullptr;
    return data;
}

} // namespace tilmar
