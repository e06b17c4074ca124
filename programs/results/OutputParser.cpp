/*
 * Turns the printed text of a tilmar run back into a TilmarOutput, accepting only the layout that
 * OutputLayout describes. ParseTilmarOutput reads the parts in the order of the text: cause count,
 * grid, one index map per cause, the optional full output, then the solution listing. Earlier
 * parts fix the size of later ones: the grid's length sets the lines of an index map, and a
 * cause's support points set its report rows and solution values. Reader walks whole lines up to
 * the listing, where ListingReader goes on by byte offset. A mismatch throws InputError with the
 * line number.
 */
#include "programs/results/OutputParser.h"

#include "sample/DecimalNumber.h"
#include "text/OutputLayout.h"
#include "text/TextFormat.h"
#include "tilmar/InputError.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tilmar {

namespace {

using namespace OutputLayout;

// The line of `text` that begins at `at`: its text without the line end
// ("\n", or "\r\n" as a Windows editor writes it), and where the next
// line begins (text.size() after the last).
struct Line {
    std::string_view text;
    size_t next = 0;
    // Tells a complete last line from one that was cut off, which Reader::Take refuses.
    bool ended = false; // whether a line end follows
};

// `at` may equal text.size(): the result is then an empty line that is not ended, which lets a
// reader step past the last line. For "ab\r\ncd" from 0 the text is "ab" and `next` is 4. A
// carriage return without a newline after it stays in the text.
Line LineAt(std::string_view text, size_t at)
{
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
        return {text.substr(at), text.size(), false};
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return {line, end + 1, true};
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips a run of digits; false when there is none.
bool SkipDigits(std::string_view text, size_t& at)
{
    // `at` is left on the first character that is not a digit, so the caller can go on from there.
    const size_t start = at;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at > start;
}

// A double as tilmar writes it: an optional minus, digits, an optional
// fraction, an optional exponent with its sign; or inf or nan when
// `finiteOnly` is false.
bool ParseNumber(std::string_view text, bool finiteOnly, double& value)
{
    // Checks the spelling first and converts only at the end. In "-1.5e+10" the position goes past
    // the minus, the 1, the point, the 5, the e and its sign, then the last digits. "5.", ".5" and
    // "1e5" are refused, the last for its missing sign.
    size_t at = text.substr(0, 1) == "-" ? 1 : 0;
    const std::string_view body = text.substr(at);
    if (body == "inf" || body == "nan") {
        // The sign counts for inf only. `value` is set even when `finiteOnly` makes the call
        // return false, so callers must look at the result first.
        value = body == "nan" ? NAN : at == 1 ? -INFINITY : INFINITY;
        return !finiteOnly;
    }
    if (!SkipDigits(text, at))
        return false;
    if (at < text.size() && text[at] == '.' && !SkipDigits(text, ++at))
        return false;
    if (at < text.size() && text[at] == 'e') {
        ++at;
        if (at == text.size() || (text[at] != '+' && text[at] != '-'))
            return false;
        if (!SkipDigits(text, ++at))
            return false;
    }
    // A number too large or too small for a double is not one tilmar wrote.
    return at == text.size() && WholeDecimal(text, value);
}

bool ParseCount(std::string_view text, int& value)
{
    bool inRange = false;
    // The emptiness test must come before text[0]. Asking for a leading digit keeps out a sign, so
    // an accepted count is zero or more, and the number must use up the whole text.
    return !text.empty() && IsDigit(text[0]) &&
           ParseInteger(text.data(), text.data() + text.size(), value, inRange) == text.data() + text.size() && inRange;
}

// The field of a line that holds one item right-aligned in `width` columns:
// the item, or an empty view when the line is laid out otherwise.
std::string_view PaddedItem(std::string_view line, int width)
{
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    const std::string_view item = line.substr(start);
    // Padding the item again and comparing it with the line checks the number of leading spaces
    // exactly. In a width of 5, "12" must follow three spaces; with two the result is empty. The
    // inner-space test also refuses trailing spaces.
    if (item.find(' ') != std::string_view::npos || Pad(item, width) != line)
        return {};
    return item;
}

// One column of a table row: the text before the field, and the width the
// field is right-aligned in.
struct Column {
    std::string_view lead;
    int width;
};

// The fields of a table row, or none when the line is not laid out as
// `columns` say (a field longer than its width pushes the rest to the right).
std::vector<std::string_view> SplitRow(std::string_view line, std::initializer_list<Column> columns)
{
    // Splits loosely at runs of spaces, then puts the row together again from `columns` and
    // compares. Only the comparison enforces the widths, and it also catches text after the last
    // field. The fields are views into `line`, not copies.
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (fields.size() < columns.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            return {};
        // min turns npos, for a last field with no space after it, into the end of the line.
        const size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    std::string rebuilt;
    size_t i = 0;
    for (const Column& column : columns) {
        rebuilt.append(column.lead);
        AppendPadded(rebuilt, fields[i++], column.width);
    }
    if (rebuilt != line)
        return {};
    return fields;
}

// Built once, because EndsGrid compares grid lines with it one after another.
const std::string kSolutionLead = SolutionLead();

// Shared by Reader and ListingReader, so that errors from both have the same form.
[[noreturn]] void Refuse(const std::string& source, int line, const std::string& what)
{
    throw InputError(source + ": line " + std::to_string(line) + ": " + what);
}

// Walks the lines of the text; every fault is reported at the line in hand.
class Reader {
public:
    Reader(std::string_view text, const std::string& source) : fText(text), fSource(source), fLine(LineAt(text, 0)) {}

    bool AtEnd() const { return fAt == fText.size(); }
    int LineNumber() const { return fNumber; }
    std::string_view Peek() const { return fLine.text; }
    bool PeekEnded() const { return fLine.ended; }
    // The text from the next line on.
    std::string_view Rest() const { return fText.substr(fAt); }
    const std::string& Source() const { return fSource; }

    // Reports the line in hand, so a caller has to check a line with Peek before it takes it;
    // after Take the number would be that of the next line.
    [[noreturn]] void Fail(const std::string& what) const { Refuse(fSource, LineNumber(), what); }

    // The next line, which must be there; `where` names what it belongs to.
    std::string_view Take(const std::string& where)
    {
        if (AtEnd())
            Fail("the output is cut short in " + where);
        // A last line without its line end may have lost characters: a "12" could be the start of
        // "123". It is refused even if it would parse.
        if (!PeekEnded())
            Fail("the output is cut short in " + where + ": the last line has no line end");
        const std::string_view taken = fLine.text;
        // The offset, the cached line and its number change together, and only here. `taken` stays
        // valid because it views the whole text and not fLine.
        fAt = fLine.next;
        fLine = LineAt(fText, fAt);
        ++fNumber;
        return taken;
    }

    // The next line, which must read `expected`.
    void Expect(const std::string& expected, const std::string& where)
    {
        // Tested before the comparison, since Peek gives an empty line at the end and the message
        // would then speak of a wrong line instead of a cut one.
        if (AtEnd())
            Fail("the output is cut short: expected " + ShowQuoted(expected) + " of " + where);
        if (Peek() != expected)
            Fail("expected " + ShowQuoted(expected) + " of " + where + ", found " + ShowQuoted(Peek()));
        Take(where);
    }

private:
    std::string_view fText;
    const std::string& fSource;
    size_t fAt = 0;
    Line fLine;
    int fNumber = 1;
};

int ReadCauseCount(Reader& in)
{
    const std::string notOutput = "neither a tilmar output nor an estimate table: tilmar's output begins with "
                                  "\"K: \" and the number of causes, an estimate table with its header "
                                  "cause,left,right,mass,cif or group,cause,left,right,mass,cif";
    if (in.AtEnd())
        in.Fail(notOutput + ", and it is empty");
    const std::string_view line = in.Peek();
    int causeCount = 0;
    // The count may be 0; the parts that go by cause are then empty.
    if (!line.starts_with(kCauseCount) || !ParseCount(line.substr(kCauseCount.size()), causeCount))
        in.Fail(notOutput + ", found " + ShowQuoted(line));
    in.Take("the first line");
    if (in.AtEnd() || in.Peek() != kGrid)
        in.Fail(std::string("not a tilmar output: expected \"T: \" after the number of causes") +
                (in.AtEnd() ? "" : ", found " + ShowQuoted(in.Peek())));
    in.Take("the grid");
    return causeCount;
}

// Whether `line` opens one of the parts that follow the grid.
bool EndsGrid(std::string_view line)
{
    // The grid is printed without a length, so it ends at the first line that opens another part.
    // An index map comes next when there are causes; without any, the full output or the end of
    // the text can follow directly.
    return line.starts_with(kIndexMapWord) || line.starts_with(kLagrangian) ||
           line.starts_with(kSolutionLead);
}

void ReadGrid(Reader& in, TilmarOutput& out)
{
    while (!in.AtEnd() && !EndsGrid(in.Peek())) {
        const std::string_view item = PaddedItem(in.Peek(), kGridWidth);
        PrintedNumber time{item, 0};
        if (item.empty() || !ParseNumber(item, true, time.value))
            in.Fail("grid time " + ShowQuoted(in.Peek()) + " is not a number");
        // Equal neighbours pass and only a step back is refused: 1, 2, 2 is read, 2, 1 is not.
        if (!out.time.empty() && time.value < out.time.back().value)
            in.Fail("grid time " + ShowBytes(time.text) + " is smaller than the time before it");
        in.Take("the grid");
        out.time.push_back(time);
    }
}

void ReadIndexMap(Reader& in, int cause, TilmarOutput& out)
{
    const std::string title = IndexMapTitle(cause);
    in.Expect(title, "the index maps");
    ListedCause estimate;
    for (size_t j = 0; j < out.time.size(); ++j) {
        const std::string where = title + " (line " + std::to_string(j + 1) + " of " +
                                  std::to_string(out.time.size()) + ")";
        if (in.AtEnd())
            in.Fail("the output is cut short in " + where);
        const std::string_view item = PaddedItem(in.Peek(), kGridWidth);
        int position = 0;
        if (item.empty() || !ParseCount(item, position))
            in.Fail("in " + where + ", " + ShowQuoted(in.Peek()) + " is not a support position");
        // Positions must rise by one without gaps or repeats, so the only nonzero value allowed is
        // one more than the points found so far.
        const int nextPosition = static_cast<int>(estimate.support.size()) + 1;
        if (position != 0 && position != nextPosition)
            in.Fail("in " + where + ", support position " + ShowBytes(item) + " should be 0 or " +
                    std::to_string(nextPosition));
        in.Take(where);
        if (position != 0)
            estimate.support.push_back(static_cast<int>(j));
    }
    // Appended in the order of the causes, so causes[k] belongs to cause k + 1; the later parts
    // rely on this.
    out.causes.push_back(std::move(estimate));
}

// A class list: its title, its heading and its rows of counts.
std::vector<ClassRow> ReadClassList(Reader& in, const std::string& title,
                                    std::initializer_list<std::string_view> names)
{
    in.Expect(title, "the class lists");
    in.Expect(ClassHeading(names), title);
    std::vector<ClassRow> rows;
    // A list does not say how many rows it has. Rows begin with a space, so the first line that
    // does not ends the list, which may be empty.
    while (!in.AtEnd() && in.Peek().starts_with(" ")) {
        // The column list has to be spelled out for each length; any number of names other than 2
        // is read as three columns.
        const std::vector<std::string_view> fields =
            names.size() == 2 ? SplitRow(in.Peek(), {{" ", kClassField}, {" ", kClassField}})
                              : SplitRow(in.Peek(), {{" ", kClassField}, {" ", kClassField}, {" ", kClassField}});
        if (fields.empty())
            in.Fail(ShowQuoted(in.Peek()) + " is not a row of " + title);
        ClassRow row;
        for (std::string_view field : fields) {
            row.fields.push_back(0);
            if (!ParseCount(field, row.fields.back()))
                in.Fail("in " + title + ", " + ShowQuoted(field) + " is not a count or an index");
        }
        in.Take(title);
        rows.push_back(std::move(row));
    }
    return rows;
}

void ReadClassLists(Reader& in, int causeCount, FullOutput& full)
{
    // The caller has checked that the line begins with kLagrangian, so the rest of it is the flag.
    const std::string_view flag = in.Peek().substr(kLagrangian.size());
    if (flag != "0" && flag != "1")
        in.Fail("the flag of " + ShowQuoted(in.Peek()) + " should be 0 or 1");
    full.needLagrangian = flag == "1";
    in.Take("the class lists");
    full.ni = ReadClassList(in, std::string(kNi), {"i", "n"});
    // The two lists of a cause stand together: both of cause 1 come before those of cause 2.
    for (int cause = 1; cause <= causeCount; ++cause) {
        full.nki.push_back(ReadClassList(in, NkiTitle(cause), {"i", "n"}));
        full.nkij.push_back(ReadClassList(in, NkijTitle(cause), {"i", "j", "n"}));
    }
}

// `count` rows of numbers laid out as `columns`; `isFlag` marks the columns
// that hold the digit 0 or 1.
void ReadNumberRows(Reader& in, const std::string& title, size_t count,
                    std::initializer_list<Column> columns, std::vector<bool> isFlag)
{
    // The numbers are checked and then dropped; only the layout and the count of rows matter here.
    // inf and nan are accepted. `isFlag` needs an entry for each column, because a row that splits
    // has exactly as many fields as `columns`.
    for (size_t row = 0; row < count; ++row) {
        const std::string where = title + " (row " + std::to_string(row + 1) + " of " +
                                  std::to_string(count) + ")";
        if (in.AtEnd())
            in.Fail("the output is cut short in " + where);
        const std::vector<std::string_view> fields = SplitRow(in.Peek(), columns);
        if (fields.empty())
            in.Fail(ShowQuoted(in.Peek()) + " is not a row of " + where);
        for (size_t i = 0; i < fields.size(); ++i) {
            double value = 0;
            const bool good = isFlag[i] ? fields[i] == "0" || fields[i] == "1"
                                        : ParseNumber(fields[i], false, value);
            if (!good)
                in.Fail("in " + where + ", " + ShowQuoted(fields[i]) + " is not " +
                        (isFlag[i] ? "the digit 0 or 1" : "a number"));
        }
        in.Take(where);
    }
}

void ReadIterations(Reader& in, TilmarOutput& out)
{
    const std::string gcmHeading = GcmHeading();
    const std::string distsHeading = DistsHeading();
    const Column value{" ", kCellWidth};
    // With no cause there is nothing to report per iteration.
    if (out.causes.empty())
        return;
    // The number of rounds is not printed, so rounds are read until the convergence title. Each
    // round takes at least one title because there is a cause; without the return above, a text
    // with no cause and no convergence title would keep the loop going without moving on. At the
    // end of the text, Expect throws.
    for (int iteration = 1;; ++iteration) {
        if (!in.AtEnd() && in.Peek() == kConvergence)
            break;
        // A round holds the GCM reports of all causes before the first dists report: with two
        // causes GCM 1, GCM 2, dists 1, dists 2.
        for (size_t k = 0; k < out.causes.size(); ++k) {
            const std::string title = IterationTitle(iteration, "GCM", static_cast<int>(k) + 1);
            in.Expect(title, "the iteration reports");
            in.Expect(gcmHeading, title);
            // GCM has one row more than the cause has support points, dists exactly as many: 3
            // points give 4 rows and then 3.
            ReadNumberRows(in, title, out.causes[k].support.size() + 1, {value, value, {" ", kFlagField}},
                           {false, false, true});
        }
        for (size_t k = 0; k < out.causes.size(); ++k) {
            const std::string title = IterationTitle(iteration, "dists", static_cast<int>(k) + 1);
            in.Expect(title, "the iteration reports");
            in.Expect(distsHeading, title);
            ReadNumberRows(in, title, out.causes[k].support.size(), {value, value, value, value, value},
                           {false, false, false, false, false});
        }
        // Set once a round has been read in full, so it ends as the number of the last one.
        out.full.iterationCount = iteration;
    }
}

void ReadConvergence(Reader& in, FullOutput& full)
{
    in.Expect(std::string(kConvergence), "the iteration reports");
    in.Expect(ConvergenceHeading(), "conv::");
    // The table has no row count either; it ends where the solution listing begins or at the end
    // of the text.
    while (!in.AtEnd() && !in.Peek().starts_with(kSolutionLead)) {
        // The first column has no lead, so its padded field starts at the line's first character.
        const std::vector<std::string_view> fields = SplitRow(in.Peek(), {{"", kPhiWidth}, {" ", kRateField}, {" ", kRateField}});
        if (fields.empty())
            in.Fail(ShowQuoted(in.Peek()) + " is not a row of conv::");
        double value = 0;
        for (std::string_view field : fields)
            if (!ParseNumber(field, false, value))
                in.Fail("in conv::, " + ShowQuoted(field) + " is not a number");
        in.Take("conv::");
        // Keeps the fields as they were printed; `value` served only to check them.
        full.convergence.emplace_back(fields.begin(), fields.end());
    }
}

// The listing: per cause a header without line end, then each value
// right-aligned in 14 columns and ended by a newline, the first one right
// after the header. A cause without values leaves its header directly
// followed by the next header or by the end of the output.
class ListingReader {
public:
    ListingReader(std::string_view text, const std::string& source, int firstLine)
        : fText(text), fSource(source), fFirstLine(firstLine)
    {
    }

    bool AtEnd() const { return fAt == fText.size(); }
    // fAt may stand in the middle of a line, right after a header, so these views begin there and
    // not at the line's start.
    std::string_view Rest() const { return fText.substr(fAt); }
    // What is left of the line in hand, without its line end.
    std::string_view RestOfLine() const { return LineAt(fText, fAt).text; }
    bool LineEnded() const { return LineAt(fText, fAt).ended; }
    void Advance(size_t count) { fAt += count; }
    void SkipLine() { fAt = LineAt(fText, fAt).next; }

    [[noreturn]] void Fail(const std::string& what) const
    {
        int line = fFirstLine;
        for (size_t i = 0; i < fAt; ++i)
            line += fText[i] == '\n';
        Refuse(fSource, line, what);
    }

private:
    std::string_view fText;
    const std::string& fSource;
    int fFirstLine;
    size_t fAt = 0;
};

// `k` counts causes from 0, while the printed names count from 1.
std::string TooManyValues(const ListedCause& cause, size_t k)
{
    const std::string number = std::to_string(k + 1);
    return "solution{" + number + "} has more values than the " + std::to_string(cause.support.size()) +
           " support points of distIndex{" + number + "}";
}

void ReadSolution(ListingReader in, TilmarOutput& out)
{
    for (size_t k = 0; k < out.causes.size(); ++k) {
        ListedCause& cause = out.causes[k];
        const std::string header = SolutionHeader(static_cast<int>(k) + 1);
        if (in.AtEnd())
            in.Fail(k == 0 ? "the output is cut short: it ends before the solution listing"
                           : "the output is cut short: it ends before " + ShowQuoted(header));
        if (!in.Rest().starts_with(header)) {
            // A well-formed value where a header should be means that the cause before had more
            // values than support points. The first cause has none before it, so there the plain
            // message is used.
            if (k > 0 && !PaddedItem(in.RestOfLine(), kValueWidth).empty())
                in.Fail(TooManyValues(out.causes[k - 1], k - 1));
            in.Fail("expected " + ShowQuoted(header) + ", found " + ShowQuoted(in.RestOfLine()));
        }
        // Stops right after the header and not at the next line, because the first value stands on
        // the same line. Without support points the loop below does nothing, and the next header
        // is looked for here.
        in.Advance(header.size());
        const std::string where = "solution{" + std::to_string(k + 1) + "}";
        const std::string count = std::to_string(cause.support.size());
        cause.values.reserve(cause.support.size());
        for (size_t i = 0; i < cause.support.size(); ++i) {
            const std::string found = std::to_string(i) + (i == 1 ? " value" : " values");
            if (in.AtEnd())
                in.Fail("the output is cut short: " + where + " has " + found + " of " + count);
            // Tested before the line is read as a value, so that a cause with too few values is
            // reported as such and not as a badly laid out value.
            if (in.Rest().starts_with(kSolutionLead))
                in.Fail(where + " has " + found + ", but distIndex{" + std::to_string(k + 1) + "} has " +
                        count + " support points");
            const std::string_view line = in.RestOfLine();
            const std::string_view item = PaddedItem(line, kValueWidth);
            PrintedNumber value{item, 0};
            if (item.empty())
                in.Fail(ShowQuoted(line) + " is not a value of " + where + ", right-aligned in " +
                        std::to_string(kValueWidth) + " columns");
            if (!ParseNumber(item, true, value.value))
                in.Fail("value " + ShowQuoted(item) + " of " + where + " is not a finite number");
            // The value parsed, but without a line end its last digits may be missing.
            if (!in.LineEnded())
                in.Fail("the output is cut short: the last value of " + where + " has no line end");
            in.SkipLine();
            cause.values.push_back(value);
        }
    }
    // All causes have their values, so nothing may follow. A leftover that looks like a value is
    // counted as one too many of the last cause, which exists only if there are causes.
    if (!in.AtEnd()) {
        if (!out.causes.empty() && !PaddedItem(in.RestOfLine(), kValueWidth).empty())
            in.Fail(TooManyValues(out.causes.back(), out.causes.size() - 1));
        in.Fail("unexpected " + ShowQuoted(in.RestOfLine()) + " after the solution listing");
    }
}

} // namespace

TilmarOutput ParseTilmarOutput(std::string_view text, const std::string& source)
{
    Reader in(text, source);
    TilmarOutput out;
    const int causeCount = ReadCauseCount(in);
    ReadGrid(in, out);
    // Must follow the grid and come before the reports and the listing, which take their row
    // counts from the support points found here.
    for (int cause = 1; cause <= causeCount; ++cause)
        ReadIndexMap(in, cause, out);
    // The full output is optional; its flag line is the only sign that it is there.
    if (!in.AtEnd() && in.Peek().starts_with(kLagrangian)) {
        out.hasFullOutput = true;
        ReadClassLists(in, causeCount, out.full);
        ReadIterations(in, out);
        ReadConvergence(in, out.full);
    }
    // Rest begins at the line in hand, so LineNumber is the right first line for the listing. With
    // no causes the listing must be empty.
    ReadSolution(ListingReader(in.Rest(), source, in.LineNumber()), out);
    return out;
}

} // namespace tilmar
