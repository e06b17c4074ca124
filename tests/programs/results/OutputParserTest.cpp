/*
 * Checks the parser of tilmar's printed output: the grid, the support and the values of the
 * causes, and the blocks of the full output when present. Good inputs are the two example texts
 * and small ones written out here. Bad ones are mostly made from the examples by replacing a line
 * with EditLine or cutting the end off with FirstLines, so line numbers in the tests refer to the
 * layout of those examples. An error has to name the line where the fault shows and say what is
 * wrong.
 */
#include "programs/results/OutputParser.h"
#include "tests/programs/results/ResultsTestData.h"
#include "tilmar/InputError.h"

#include <gtest/gtest.h>

using namespace tilmar;

namespace {

// Takes the printed text of the numbers rather than their values, so a test can tell 6.10352e-005
// from another spelling of the same double.
std::vector<std::string> Texts(const std::vector<PrintedNumber>& numbers)
{
    std::vector<std::string> texts;
    for (const PrintedNumber& number : numbers)
        texts.emplace_back(number.text);
    return texts;
}

using Strings = std::vector<std::string>;

// Shared by the tests of the plain, the full and the CR LF text, which must all give the same
// tables.
void ExpectTablesExample(const TilmarOutput& out)
{
    EXPECT_EQ(Texts(out.time), (Strings{"0.5", "1.25", "3"}));
    EXPECT_EQ(out.time[1].value, 1.25);
    // A failing ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with its own checks.
    ASSERT_EQ(out.causes.size(), 2u);
    // The support holds positions in the grid counted from 0: cause 1 has its values at 0.5 and
    // 1.25, thus at 0 and 1, and cause 2 at 1 and 2.
    EXPECT_EQ(out.causes[0].support, (std::vector<int>{0, 1}));
    EXPECT_EQ(out.causes[1].support, (std::vector<int>{1, 2}));
    EXPECT_EQ(Texts(out.causes[0].values), (Strings{"6.10352e-005", "0.6"}));
    EXPECT_EQ(out.causes[0].values[0].value, 6.10352e-05);
    EXPECT_EQ(Texts(out.causes[1].values), (Strings{"0.2", "0.4"}));
}

std::vector<std::vector<int>> Rows(const std::vector<ClassRow>& rows)
{
    std::vector<std::vector<int>> fields;
    for (const ClassRow& row : rows)
        fields.push_back(row.fields);
    return fields;
}

// The text with its 1-based line `number` replaced by `lines` (no line
// when empty, several when they hold newlines).
std::string EditLine(const std::string& text, int number, const std::string& lines)
{
    size_t start = 0;
    for (int i = 1; i < number; ++i)
        start = text.find('\n', start) + 1;
    const size_t end = text.find('\n', start) + 1;
    return text.substr(0, start) + lines + text.substr(end);
}

std::string FirstLines(const std::string& text, int count)
{
    // Moves past one newline per line, so the result keeps the last line's end and a count of 0
    // gives an empty text. The text must have at least that many complete lines.
    size_t end = 0;
    for (int i = 0; i < count; ++i)
        end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

} // namespace

TEST(OutputParser, ReadsTablesAndSolution)
{
    const std::string text = TablesExample();
    const TilmarOutput out = ParseTilmarOutput(text, "out.txt");
    ExpectTablesExample(out);
    EXPECT_FALSE(out.hasFullOutput);
}

TEST(OutputParser, ReadsFullOutputBlocks)
{
    const std::string text = TablesExampleFull();
    const TilmarOutput out = ParseTilmarOutput(text, "out.txt");
    ExpectTablesExample(out);
    ASSERT_TRUE(out.hasFullOutput);
    EXPECT_TRUE(out.full.needLagrangian);
    EXPECT_EQ(Rows(out.full.ni), (std::vector<std::vector<int>>{{2, 2}}));
    // There is one list per cause even if a block has no rows, so the index still says which cause
    // it belongs to: cause 1 is empty here and cause 2 has one row.
    ASSERT_EQ(out.full.nki.size(), 2u);
    EXPECT_TRUE(out.full.nki[0].empty());
    EXPECT_EQ(Rows(out.full.nki[1]), (std::vector<std::vector<int>>{{3, 1}}));
    EXPECT_EQ(Rows(out.full.nkij[0]), (std::vector<std::vector<int>>{{1, 2, 2}}));
    EXPECT_TRUE(out.full.nkij[1].empty());
    EXPECT_EQ(out.full.iterationCount, 1);
    EXPECT_EQ(out.full.convergence, (std::vector<Strings>{{"5.56508", "0.75", "0.163663"}, {"5.4901", "0", "0"}}));

    // Non-finite numbers pass through the iteration reports unreported.
    const std::string row = "           0.4           0.3           0.3          -nan           inf\n";
    EXPECT_NO_THROW(ParseTilmarOutput(EditLine(TablesExampleFull(), 45, row), "out.txt"));
}

TEST(OutputParser, CausesWithoutValuesAndNoCauses)
{
    // Zeros in distIndex mean no support at that grid time. Cause 1 has two of them and so expects
    // no value in the listing.
    const std::string tables = "K: 2\nT: \n     1\n     2\ndistIndex{1}:\n     0\n     0\ndistIndex{2}:\n     1\n     0\n";
    // A cause without values leaves its header without line end.
    const std::string first = tables + "     solution{1}:     solution{2}:           0.5\n";
    TilmarOutput out = ParseTilmarOutput(first, "out.txt");
    EXPECT_TRUE(out.causes[0].values.empty());
    EXPECT_EQ(Texts(out.causes[1].values), (Strings{"0.5"}));

    const std::string lastEmpty = "K: 2\nT: \n     1\ndistIndex{1}:\n     1\ndistIndex{2}:\n     0\n";
    // The text may end right after the header, without a line end, because cause 2 has no support.
    // Where a value is expected last, a missing line end is an error.
    const std::string second = lastEmpty + "     solution{1}:           0.5\n     solution{2}:";
    out = ParseTilmarOutput(second, "out.txt");
    EXPECT_TRUE(out.causes[1].values.empty());

    // With no causes the text ends after the grid: neither a distIndex block nor a solution
    // listing is asked for.
    out = ParseTilmarOutput("K: 0\nT: \n     1\n   2.5\n", "out.txt");
    EXPECT_TRUE(out.causes.empty());
    EXPECT_EQ(Texts(out.time), (Strings{"1", "2.5"}));
}

// A Windows editor's CR LF line ends read as LF ones; a CR elsewhere is a
// byte out of place and shows as \x0d.
TEST(OutputParser, ReadsCrLfLineEnds)
{
    std::string crlf;
    // Puts a CR before each LF and leaves the other characters as they are.
    for (char c : TablesExampleFull())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const TilmarOutput out = ParseTilmarOutput(crlf, "out.txt");
    ExpectTablesExample(out);
    EXPECT_TRUE(out.hasFullOutput);
    try {
        ParseTilmarOutput(EditLine(TablesExample(), 4, "  1.2\r5\n"), "out.txt");
        // Reached when nothing was thrown; without it a parser that accepts the text would pass.
        ADD_FAILURE() << "accepted a CR inside a line";
    } catch (const tilmar::InputError& error) {
        // The CR stays part of the line and is shown in escaped form; dropping it would make the
        // text read as 1.25, a valid number.
        EXPECT_STREQ(error.what(), "out.txt: line 4: grid time \"  1.2\\x0d5\" is not a number");
    }
}

TEST(OutputParser, BadInputNamesTheLineAndTheFault)
{
    const std::string plain = TablesExample();
    const std::string full = TablesExampleFull();
    const struct {
        std::string text;
        int line;
        const char* message;
    } cases[] = {
        {"", 1, "neither a tilmar output nor an estimate table: tilmar's output begins with \"K: \" and the "
                "number of causes, an estimate table with its header cause,left,right,mass,cif or "
                "group,cause,left,right,mass,cif, and it is empty"},
        {"Reading input from stdin\n" + plain, 1, "neither a tilmar output nor an estimate table"},
        {"K: two\n", 1, "neither a tilmar output nor an estimate table"},
        {EditLine(plain, 2, "T:\n"), 2, "not a tilmar output: expected \"T: \" after the number of causes"},
        {EditLine(plain, 4, "  1.2x\n"), 4, "grid time \"  1.2x\" is not a number"},
        {EditLine(plain, 4, "  0.25\n"), 4, "grid time 0.25 is smaller than the time before it"},
        {EditLine(plain, 8, "     3\n"), 8, "support position 3 should be 0 or 2"},
        {FirstLines(plain, 8), 9, "cut short in distIndex{1}: (line 3 of 3)"},
        {FirstLines(plain, 13), 14, "the output is cut short: it ends before the solution listing"},
        {FirstLines(plain, 15), 16, "the output is cut short: it ends before \"     solution{2}:\""},
        {FirstLines(plain, 16), 17, "the output is cut short: solution{2} has 1 value of 2"},
        {plain.substr(0, plain.size() - 1), 17, "the output is cut short: the last value of solution{2} has no line end"},
        {EditLine(plain, 15, ""), 15, "solution{1} has 1 value, but distIndex{1} has 2 support points"},
        {EditLine(plain, 15, "           0.6\n           0.7\n"), 16,
         "solution{1} has more values than the 2 support points of distIndex{1}"},
        {plain + "           0.7\n", 18, "solution{2} has more values than the 2 support points of distIndex{2}"},
        {plain + "Cleanup\n", 18, "unexpected \"Cleanup\" after the solution listing"},
        {EditLine(plain, 15, "          0.6x\n"), 15, "value \"0.6x\" of solution{1} is not a finite number"},
        {EditLine(plain, 17, "           nan\n"), 17, "value \"nan\" of solution{2} is not a finite number"},
        {EditLine(plain, 15, "       1e+5000\n"), 15, "value \"1e+5000\" of solution{1} is not a finite number"},
        {EditLine(plain, 15, "0.6\n"), 15, "\"0.6\" is not a value of solution{1}, right-aligned in 14 columns"},
        {EditLine(full, 17, "    2     2\n"), 17, "\"    2     2\" is not a row of Ni::"},
        {FirstLines(full, 31), 32, "the output is cut short in iteration(1).GCM(1):: (row 3 of 3)"},
        {EditLine(full, 32, ""), 32, "is not a row of iteration(1).GCM(1):: (row 3 of 3)"},
        {EditLine(full, 30, "             0             0       2\n"), 30, "\"2\" is not the digit 0 or 1"},
        {EditLine(full, 40, "           0.2        0.1875        0.1875          -0.5            x8\n"), 40,
         "in iteration(1).dists(1):: (row 1 of 2), \"x8\" is not a number"},
        {EditLine(EditLine(EditLine(EditLine(full, 46, ""), 46, ""), 46, ""), 46, ""), 46,
         "expected \"iteration(2).GCM(1)::\" of the iteration reports, found \"     solution{1}:  6.10352e-005\""},
    };
    // The place and the fault are checked apart: the error must begin with the line number, while
    // the expected words may stand anywhere in it. The expected message is printed on failure, as
    // it is what tells one case from another.
    for (const auto& c : cases) {
        try {
            ParseTilmarOutput(c.text, "out.txt");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const tilmar::InputError& error) {
            const std::string lead = "out.txt: line " + std::to_string(c.line) + ": ";
            EXPECT_EQ(std::string(error.what()).substr(0, lead.size()), lead) << c.message;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << error.what() << "\n  expected: " << c.message;
        }
    }
}
