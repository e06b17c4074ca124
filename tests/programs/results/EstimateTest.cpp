/*
 * Checks how an Estimate is built from a CSV table or from tilmar's output, and what warnings it
 * then draws. Table texts go through Read, which names the input t.csv, so expected messages begin
 * with that name; Refusal turns the error for a bad table into text. Tests check the shape of an
 * estimate before they index into it. The round trip at the end runs the tilmar-exact binary and
 * writes its table again from the fits that were read.
 */
#include "programs/results/Estimate.h"
#include "programs/results/EstimateTable.h"
#include "tests/programs/results/ResultsTestData.h"
#include "text/TextFormat.h"
#include "tilmar/InputError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tilmar;

namespace {

const char kHeader[] = "cause,left,right,mass,cif\n";

Estimate Read(const std::string& text)
{
    return ReadEstimateTable(text, "t.csv");
}

// Gives the message of the InputError, or "accepted", which begins no expected message, so a bad
// table that is read without complaint fails the comparison. An exception of another type is not
// caught here and fails the calling test.
std::string Refusal(const std::string& text)
{
    try {
        Read(text);
    } catch (const tilmar::InputError& error) {
        return error.what();
    }
    return "accepted";
}

// Groups or not, bands or not, how many groups, how many causes a group.
testing::AssertionResult HasShape(const Estimate& e, bool groups, bool bands, size_t fits, size_t causes)
{
    if (e.grouped == groups && HasBands(e) == bands && e.fits.size() == fits && CauseCount(e) == causes)
        return testing::AssertionSuccess();
    // The result carries the actual shape, since a bare false from ASSERT_TRUE would not say which
    // of the four numbers differs.
    return testing::AssertionFailure() << "groups " << e.grouped << ", bands " << HasBands(e) << ", "
                                       << e.fits.size() << " fits, " << CauseCount(e) << " causes";
}

// Neither index is checked, so the caller must know that fit g and cause k exist. The reference
// points into e and must not outlive it.
const tilmar::CauseEstimate& Cause(const Estimate& e, size_t g, size_t k)
{
    return e.fits[g].fit.causes[k];
}

} // namespace

TEST(EstimateTable, ReadsTheTableWithBandsQuotesAndCrLf)
{
    // The three bytes put in front are the UTF-8 byte order mark. If the reader took them as part
    // of the first column's name, the header would not be recognised.
    const std::string text = "\xEF\xBB\xBF" + ReadFile(RESULTS_TEST_DATA "/estimate-table.csv");
    const Estimate estimate = Read(text);
    ASSERT_TRUE(HasShape(estimate, false, true, 1, 3));
    EXPECT_EQ(Cause(estimate, 0, 0).name, "relapse");
    EXPECT_EQ(Cause(estimate, 0, 2).name, "death, other causes");
    ASSERT_EQ(Cause(estimate, 0, 0).atoms.size(), 4u);
    const tilmar::AtomEstimate& first = Cause(estimate, 0, 0).atoms[0];
    // An open left end is held as minus infinity, so code that computes with left has to expect a
    // value that is not finite.
    EXPECT_TRUE(std::isinf(first.left) && first.left < 0);
    EXPECT_EQ(first.right, 1.5);
    EXPECT_EQ(first.cif, 0.125);
    // The bands are indexed like the atoms, first by cause and then by atom; both sizes are
    // asserted before the first interval is read.
    const std::vector<std::vector<tilmar::Interval>>& bands = estimate.fits[0].bands->atoms;
    ASSERT_EQ(bands.size(), 3u);
    ASSERT_EQ(bands[0].size(), 4u);
    EXPECT_EQ(bands[0][0].upper, 0.18);
    // Equal ends are a valid atom: its whole mass lies at one time.
    EXPECT_EQ(Cause(estimate, 0, 1).atoms[0].left, Cause(estimate, 0, 1).atoms[0].right);
    // The first time is a finite one, here the right end of the first atom, whose left end is
    // infinite.
    EXPECT_EQ(estimate.firstTime, 1.5);
    EXPECT_EQ(LastTime(estimate), 10);
}

TEST(EstimateTable, GroupsAndQuotedLabels)
{
    // Blank lines are skipped and blanks around a number ignored, as R reads them.
    const std::string text = "group,cause,left,right,mass,cif\r\n"
                             "\"arm \"\"A\"\"\",relapse,0,1,0.5,0.5\r\n"
                             "\"arm \"\"A\"\"\",\"two\nlines\",1,2,0.25,0.25\r\n"
                             "\r\n"
                             "B,relapse,0, 3 ,0.5,0.5\r\n"
                             "B,\"two\nlines\",3,3,0.5,0.5\r\n";
    const Estimate estimate = Read(text);
    ASSERT_TRUE(HasShape(estimate, true, false, 2, 2));
    // A doubled quote inside a quoted field stands for one quote, and the outer quotes are
    // dropped.
    EXPECT_EQ(estimate.fits[0].group, "arm \"A\"");
    // A quoted field may run over a line end, so rows cannot be found by splitting the text at
    // newlines.
    EXPECT_EQ(Cause(estimate, 0, 1).name, "two\nlines");
    EXPECT_EQ(estimate.fits[1].group, "B");
    EXPECT_EQ(Cause(estimate, 1, 0).atoms[0].right, 3);
    // The atoms of the first group end at 1 and 2, those of B at 3. Both fits still get 3 as their
    // last time, so the curve of the first group goes on flat from 2 to 3.
    for (const tilmar::GroupFit& fit : estimate.fits)
        EXPECT_EQ(fit.fit.lastTime, 3) << "every curve ends at the table's last time";
    const std::vector<std::vector<TotalStep>> totals = GroupTotals(estimate);
    ASSERT_EQ(totals.size(), 2u);
    // Both atoms of B end at 3, so their masses of 0.5 and 0.5 join in one step of the total, from
    // 0 to 1.
    ASSERT_EQ(totals[1].size(), 1u);
    EXPECT_EQ(totals[1][0].time, 3);
    EXPECT_EQ(totals[1][0].value, 1);
    // The total of B is exactly 1, which is still within bounds: a warning needs a total above 1.
    EXPECT_TRUE(EstimateWarnings(estimate).empty());

    // A group without atoms of a cause has the cause, with none: the causes
    // keep their places (and colours) in every group.
    const Estimate gap = Read("group,cause,left,right,mass,cif\nA,x,0,1,0.5,0.5\nA,y,1,2,0.5,0.5\nB,y,0,1,1,1\n");
    ASSERT_TRUE(HasShape(gap, true, false, 2, 2));
    // B has no row for x, yet x comes first there as in A. Code that picks a cause by its index
    // therefore gets the same cause in both groups.
    EXPECT_EQ(Cause(gap, 1, 0).name, "x");
    EXPECT_TRUE(Cause(gap, 1, 0).atoms.empty());
    EXPECT_EQ(Cause(gap, 1, 1).atoms.size(), 1u);
}

TEST(EstimateTable, RefusalsNameTheLineTheColumnAndTheValue)
{
    const std::string h = "cause,left,right,mass,cif\n";
    // The common end of the messages about numbers. For the column left the message goes on to
    // allow -Inf, which is refused in the column right.
    const std::string finite = " is not a finite number; write numbers as 0.25 or 1e-05";
    const struct {
        std::string text;
        std::string message; // the whole message, or its beginning
    } cases[] = {
        {"", "t.csv: the estimate table is empty: write the header cause,left,right,mass,cif or "
             "group,cause,left,right,mass,cif, optionally followed by lower,upper"},
        {h, "t.csv: line 1: the estimate is empty: the table has a header and no atom"},
        {"cause,left,right,cif\nx,0,1,1\n", "t.csv: line 1: the header \"cause,left,right,cif\" is not that of an "
                                           "estimate table: write the header cause,left,right,mass,cif"},
        {"cause,left,right,mass,cif,lower\n", "t.csv: line 1: the header \"cause,left,right,mass,cif,lower\" is not"},
        {h + "a,0,1,0.5\n", "t.csv: line 2: the row has 4 fields, the header 5; every row has one field per column "
                            "(a field that holds the separator is quoted)"},
        {h + "a,0,1,half,0.5\n", "t.csv: line 2, column mass: \"half\"" + finite},
        {h + "a,0,-Inf,0.5,0.5\n", "t.csv: line 2, column right: \"-Inf\"" + finite},
        {h + "a,0,1,nan,0.5\n", "t.csv: line 2, column mass: \"nan\"" + finite},
        {h + "a,0,1,0.5,NA\n", "t.csv: line 2, column cif: \"NA\"" + finite},
        {h + "a,0,,0.5,0.5\n", "t.csv: line 2, column right: \"\"" + finite},
        {h + "a,0,1,1e999,0.5\n", "t.csv: line 2, column mass: \"1e999\"" + finite},
        {h + "a,x\x01,1,1,0.5\n", "t.csv: line 2, column left: \"x\\x01\"" + finite + ", or -Inf for an open left end"},
        {h + "a,0,1,0.5,0.5\rb\n", "t.csv: line 2, column cif: \"0.5\\x0db\"" + finite},
        {h + "a,2,1,0.5,0.5\n", "t.csv: line 2: the atom of \"a\" has left 2 above right 1"},
        {h + "a,0,1,-0.5,0.5\n", "t.csv: line 2: the atom of \"a\" has the negative mass -0.5"},
        {"cause,left,right,mass,cif,lower,upper\na,0,1,0.5,0.5,0.6,0.4\n",
         "t.csv: line 2: the atom of \"a\" has lower 0.6 above upper 0.4"},
        {h + "a,0,2,0.5,0.5\na,1,3,0.5,1\n", "t.csv: line 3: the atom of \"a\" at (1, 3] is not after the one before it"},
        {h + "a,0,1,0.5,0.5\nb,0,1,0.5,0.5\na,1,2,0.5,1\n", "t.csv: line 4: the atoms of \"a\" go on after another's"},
        {"group,cause,left,right,mass,cif\nA,a,0,1,0.5,0.5\nB,a,0,1,0.5,0.5\nA,b,1,2,0.5,0.5\n",
         "t.csv: line 4: the rows of group \"A\" go on after another group's: write each group's rows together"},
        {h + "a,0,1,0.3,0.1\n", "t.csv: line 2: the atom of \"a\" at (0, 1] has mass 0.3 and cif 0.1, but the cif "
                                "before it, 0, and its mass add up to 0.3: cif is the running sum of the cause's "
                                "masses; write both from one estimate"},
        {h + "a,0,1,0.5,0.5\na,1,2,0,0.25\n", "t.csv: line 3: the atom of \"a\" at (1, 2] has mass 0 and cif 0.25, "
                                              "but the cif before it, 0.5, and its mass add up to 0.5"},
        {h + "\"a,0,1,0.5,0.5\n", "t.csv: line 2: a quoted field that begins on this line is not closed before the "
                                  "end of the input"},
        {h + "a\"b\",0,1,0.5,0.5\n", "t.csv: line 2: field 1 (\"a\"b\"\") holds a quote but does not begin with one"},
        {h + "\"a\"b,0,1,0.5,0.5\n", "t.csv: line 2: field 1 has text after its closing quote: "
                                     "\"b,0,1,0.5,0.5\"; quote the whole field"},
    };
    for (const auto& c : cases) {
        const std::string message = Refusal(c.text);
        // The message is cut to the length of the expected text, so a case may give the beginning
        // alone. A message shorter than expected still differs.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
    }
}

// An atom made from tilmar's output reaches from the grid time before its support point to the
// support point itself, and its mass is the rise of the cumulative value there.
TEST(Estimate, TilmarOutputGivesAtomsBetweenGridTimes)
{
    const std::string text = TablesExample();
    const Estimate estimate = EstimateFromOutput(ParseTilmarOutput(text, "out.txt"));
    ASSERT_TRUE(HasShape(estimate, false, false, 1, 2));
    EXPECT_EQ(Cause(estimate, 0, 1).name, "cause 2");
    EXPECT_EQ(estimate.firstTime, 0.5);
    EXPECT_EQ(LastTime(estimate), 3);
    // The fit keeps the number of grid times, 3 here, although cause 1 has 2 atoms.
    EXPECT_EQ(estimate.fits[0].fit.grid, 3u);
    const std::vector<tilmar::AtomEstimate>& atoms = Cause(estimate, 0, 0).atoms;
    ASSERT_EQ(atoms.size(), 2u);
    // Cause 1 has support at the first grid time. No time comes before it, so the left end is
    // open.
    EXPECT_TRUE(std::isinf(atoms[0].left));
    EXPECT_EQ(atoms[0].right, 0.5);
    EXPECT_EQ(atoms[1].left, 0.5);
    EXPECT_EQ(atoms[1].right, 1.25);
    // The mass is the difference of two neighbouring values. Exact equality holds because the same
    // two doubles are subtracted on both sides.
    EXPECT_EQ(atoms[1].mass, 0.6 - 6.10352e-05);
    // The left end is the grid time just before 3, which is 1.25.
    EXPECT_EQ(Cause(estimate, 0, 1).atoms[1].left, 1.25);

    // Times that print alike in 6 digits make one atom of their mass.
    const std::string alike = "K: 1\nT: \n     1\n     2\n     2\ndistIndex{1}:\n     1\n     2\n     3\n"
                              "     solution{1}:          0.25\n           0.5\n             1\n";
    // The vector is copied, since the estimate it belongs to is a temporary that ends with this
    // statement. The values 0.25, 0.5 and 1 lie at times 1, 2 and 2: the two rises at 2, 0.25 and
    // 0.5, become one atom of mass 0.75 that ends at cif 1.
    const std::vector<tilmar::AtomEstimate> merged = Cause(EstimateFromOutput(ParseTilmarOutput(alike, "out.txt")), 0, 0).atoms;
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1].left, 1);
    EXPECT_EQ(merged[1].right, 2);
    EXPECT_EQ(merged[1].mass, 0.75);
    EXPECT_EQ(merged[1].cif, 1);
}

// Also marks the border between a warning and a refusal. In the table with values of 6 digits,
// 0.333333 + 0.333333 is 0.666666 while the cif says 0.666667; a difference of one in the last
// digit has to be accepted.
TEST(Estimate, WarnsOfATotalAbove1AndOfDecreasingValues)
{
    // A table refuses values that decrease against their masses; tilmar's
    // own output can still carry them.
    const std::string text = "cause,left,right,mass,cif\na,0,1,0.5,0.5\na,1,2,0,0.5\nb,0,1,0.75,0.75\n";
    Estimate decreasing = Read(text);
    // The cif is changed after reading, since a table with mass 0 and cif 0.25 after 0.5 would not
    // get past Read.
    decreasing.fits[0].fit.causes[0].atoms[1].cif = 0.25;
    const std::vector<std::string> warnings = EstimateWarnings(decreasing);
    // The decrease comes first and the total second. At time 1 the total is 0.5 + 0.75 = 1.25; at
    // time 2 it is 0.25 + 0.75 = 1, so the warning names time 1.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "the values of a decrease at time 2, from 0.5 to 0.25; "
                           "tilmar-exact gives the certified estimate");
    EXPECT_EQ(warnings[1], "the total of the causes is 1.25 at time 1, above 1; "
                           "tilmar-exact gives the certified estimate");
    // Values written to 6 digits agree with their masses within rounding.
    EXPECT_NO_THROW(Read("cause,left,right,mass,cif\na,0,1,0.333333,0.333333\na,1,2,0.333333,0.666667\n"));
    const std::string one = "cause,left,right,mass,cif\nonly,0,1,1.00097,1.00097\n";
    // With a single cause the warning speaks of that cause by name instead of a total of the
    // causes.
    EXPECT_EQ(EstimateWarnings(Read(one)),
              std::vector<std::string>{"the values of only reach 1.00097 at time 1, above 1; "
                                       "tilmar-exact gives the certified estimate"});
    // A group is named.
    const std::string grouped = "group,cause,left,right,mass,cif\ng,a,0,1,0.5,0.5\ng,b,0,1,0.75,0.75\n";
    // The name of the group goes into the middle of the sentence, so the text differs from that
    // for an ungrouped table by more than a prefix.
    EXPECT_EQ(EstimateWarnings(Read(grouped)),
              std::vector<std::string>{"the total of the causes in group g is 1.25 at time 1, above 1; "
                                       "tilmar-exact gives the certified estimate"});
}

// What tilmar-exact writes reads back into the fits it was written from.
TEST(EstimateTable, ReadsBackTheFitsOfTilmarExact)
{
    const TempDir temp;
    const std::string dir = temp.Path();
    WriteFile(dir + "/d.csv", "left,right,cause,g\n1,2,a,x\nNA,3,b,x\n2,4,a,x\n9,NA,NA,x\n0,1,b,y\n2,2,a,y\n5,NA,NA,y\n");
    // The bootstrap option makes the program write the columns lower and upper; without them the
    // estimate has no bands and the shape check below fails.
    const ProgramResult fit = RunProgram({TILMAR_EXACT_BINARY, "-q", "--group", "g", "--bootstrap", "10",
                                          dir + "/d.csv", "-o", dir + "/e.csv"});
    // Stops here on failure, with the program's own error text, as there may be no table to read.
    ASSERT_EQ(fit.status, 0) << fit.err;
    const Estimate estimate = Read(ReadFile(dir + "/e.csv"));
    ASSERT_TRUE(HasShape(estimate, true, true, 2, 2));
    EXPECT_EQ(estimate.fits[1].group, "y");
    EXPECT_EQ(Cause(estimate, 0, 0).name, "a");
    EXPECT_EQ(Cause(estimate, 0, 1).name, "b");
    // Each atom as written, to the last digit: the table's numbers are the
    // shortest forms that read back to the same doubles.
    std::string again = "group,cause,left,right,mass,cif,lower,upper\r\n";
    // Group, cause and atom are walked in the order in which the table lists its rows; another
    // nesting would give the same rows in another order and fail.
    for (const tilmar::GroupFit& group : estimate.fits)
        for (size_t k = 0; k < group.fit.causes.size(); ++k)
            for (size_t a = 0; a < group.fit.causes[k].atoms.size(); ++a) {
                const tilmar::AtomEstimate& atom = group.fit.causes[k].atoms[a];
                const tilmar::Interval& band = group.bands->atoms[k][a];
                // The names are appended without quotes, which is right as long as the groups and
                // causes of the sample hold no comma, quote or line end.
                again.append(group.group).append(1, ',').append(group.fit.causes[k].name);
                for (const double value : {atom.left, atom.right, atom.mass, atom.cif, band.lower, band.upper})
                    again.append(1, ',').append(Shortest(value));
                again += "\r\n";
            }
    // Comparing whole files also shows that no row was lost, merged or moved on the way.
    EXPECT_EQ(again, ReadFile(dir + "/e.csv"));
}
