#include "programs/results/Estimate.h"
#include "tests/programs/results/ResultsTestData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tilmar;

namespace {

const char kHeader[] = "cause,left,right,mass,cif\n";

std::string Refusal(const std::string& text, int& line)
{
    try {
        ParseEstimateTable(text);
    } catch (const OutputError& error) {
        line = error.line;
        return error.what();
    }
    line = 0;
    return "accepted";
}

// Groups or not, bands or not, how many curves, how many causes a group.
testing::AssertionResult HasShape(const Estimate& e, bool groups, bool bands, size_t curves, size_t causes)
{
    if (e.hasGroups == groups && e.hasBands == bands && e.curves.size() == curves && e.causeCount == causes)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "groups " << e.hasGroups << ", bands " << e.hasBands << ", "
                                       << e.curves.size() << " curves, " << e.causeCount << " causes";
}

} // namespace

TEST(EstimateTable, ReadsTheTableWithBandsQuotesAndCrLf)
{
    const std::string text = "\xEF\xBB\xBF" + ReadFile(RESULTS_TEST_DATA "/estimate-table.csv");
    const Estimate estimate = ParseEstimateTable(text);
    ASSERT_TRUE(HasShape(estimate, false, true, 3, 3));
    EXPECT_EQ(estimate.curves[0].cause, "relapse");
    EXPECT_EQ(estimate.curves[2].cause, "death, other causes");
    ASSERT_EQ(estimate.curves[0].atoms.size(), 4u);
    const EstimateAtom& first = estimate.curves[0].atoms[0];
    EXPECT_TRUE(std::isinf(first.left) && first.left < 0);
    EXPECT_EQ(first.right, 1.5);
    EXPECT_EQ(first.cif, 0.125);
    ASSERT_EQ(estimate.curves[0].bands.size(), 4u);
    EXPECT_EQ(estimate.curves[0].bands[0].upper, 0.18);
    EXPECT_EQ(estimate.curves[1].atoms[0].left, estimate.curves[1].atoms[0].right);
    EXPECT_EQ(estimate.firstTime, 1.5);
    EXPECT_EQ(estimate.lastTime, 10);
}

TEST(EstimateTable, GroupsAndQuotedLabels)
{
    const std::string text = "group,cause,left,right,mass,cif\r\n"
                             "\"arm \"\"A\"\"\",relapse,0,1,0.5,0.5\r\n"
                             "\"arm \"\"A\"\"\",\"two\nlines\",1,2,0.25,0.25\r\n"
                             "B,relapse,0,3,0.5,0.5\r\n"
                             "B,\"two\nlines\",3,3,0.5,0.5\r\n";
    const Estimate estimate = ParseEstimateTable(text);
    ASSERT_TRUE(HasShape(estimate, true, false, 4, 2));
    EXPECT_EQ(estimate.curves[0].group, "arm \"A\"");
    EXPECT_EQ(estimate.curves[1].cause, "two\nlines");
    EXPECT_EQ(estimate.curves[3].group, "B");
    const std::vector<std::vector<TotalStep>> totals = GroupTotals(estimate);
    ASSERT_EQ(totals.size(), 2u);
    ASSERT_EQ(totals[1].size(), 1u);
    EXPECT_EQ(totals[1][0].time, 3);
    EXPECT_EQ(totals[1][0].value, 1);
    EXPECT_TRUE(EstimateWarnings(estimate).empty());
}

TEST(EstimateTable, RefusalsNameTheLineAndTheFault)
{
    const std::string h = kHeader;
    const struct {
        std::string text;
        int line;
        const char* message;
    } cases[] = {
        {"", 1, "the estimate table is empty: write the header cause,left,right,mass,cif"},
        {h, 1, "the estimate is empty: the table has a header and no atom"},
        {"cause,left,right,cif\nx,0,1,1\n", 1, "the header \"cause,left,right,cif\" is not that of an estimate table"},
        {"cause,left,right,mass,cif,lower\n", 1, "is not that of an estimate table"},
        {h + "a,0,1,0.5\n", 2, "the record has 4 fields, the header 5"},
        {h + "a,0,1,half,0.5\n", 2, "field mass, \"half\" is not a finite number: write numbers as 0.25 or 1e-05"},
        {h + "a,0,-Inf,0.5,0.5\n", 2, "field right, \"-Inf\" is not a finite number"},
        {h + "a,0,1,nan,0.5\n", 2, "field mass, \"nan\" is not a finite number"},
        {h + "a,0,1,1e999,0.5\n", 2, "field mass, \"1e999\" is not a finite number"},
        {h + "a,x\x01,1,1,0.5\n", 2, "field left, \"x\\x01\" is not a finite number: write numbers as 0.25 or 1e-05, "
                                 "or -Inf for an open left end"},
        {h + "a,2,1,0.5,0.5\n", 2, "the atom of \"a\" has left 2 above right 1"},
        {h + "a,0,1,-0.5,0.5\n", 2, "the atom of \"a\" has the negative mass -0.5"},
        {h + "a,0,2,0.5,0.5\na,1,3,0.5,1\n", 3, "the atom of \"a\" at (1, 3] is not after the one before it"},
        {h + "a,0,1,0.5,0.5\nb,0,1,0.5,0.5\na,1,2,0.5,1\n", 4, "the atoms of \"a\" go on after another's"},
        {h + "a,0,1,0.3,0.1\n", 2, "the atom of \"a\" at (0, 1] has mass 0.3 and cif 0.1, but the cif before it, 0, "
                                  "and its mass add up to 0.3: cif is the running sum of the cause's masses; write "
                                  "both from one estimate"},
        {h + "a,0,1,0.5,0.5\na,1,2,0,0.25\n", 3, "the atom of \"a\" at (1, 2] has mass 0 and cif 0.25, but the cif "
                                                "before it, 0.5, and its mass add up to 0.5"},
        {h + "\"a,0,1,0.5,0.5\n", 2, "field 1 opens a quote that is never closed"},
        {h + "a\"b,0,1,0.5,0.5\n", 2, "field 1 has a quote inside"},
        {h + "\"a\"b,0,1,0.5,0.5\n", 2, "field 1 is followed by \"b\""},
        {h + "a,0,1,0.5,0.5\rb\n", 2, "field 5 holds a carriage return"},
    };
    for (const auto& c : cases) {
        int line = 0;
        const std::string message = Refusal(c.text, line);
        EXPECT_EQ(line, c.line) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message << "\n  expected: " << c.message;
    }
}

TEST(Estimate, TilmarOutputGivesAtomsBetweenGridTimes)
{
    const std::string text = TablesExample();
    const Estimate estimate = EstimateFromOutput(ParseTilmarOutput(text));
    ASSERT_EQ(estimate.curves.size(), 2u);
    EXPECT_EQ(estimate.curves[1].cause, "cause 2");
    EXPECT_EQ(estimate.firstTime, 0.5);
    EXPECT_EQ(estimate.lastTime, 3);
    const std::vector<EstimateAtom>& atoms = estimate.curves[0].atoms;
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_TRUE(std::isinf(atoms[0].left));
    EXPECT_EQ(atoms[0].right, 0.5);
    EXPECT_EQ(atoms[1].left, 0.5);
    EXPECT_EQ(atoms[1].right, 1.25);
    EXPECT_EQ(atoms[1].mass, 0.6 - 6.10352e-05);
    EXPECT_EQ(estimate.curves[1].atoms[1].left, 1.25);

    // Times that print alike in 6 digits make one atom of their mass.
    const std::string alike = "K: 1\nT: \n     1\n     2\n     2\ndistIndex{1}:\n     1\n     2\n     3\n"
                              "     solution{1}:          0.25\n           0.5\n             1\n";
    const std::vector<EstimateAtom> merged = EstimateFromOutput(ParseTilmarOutput(alike)).curves[0].atoms;
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1].left, 1);
    EXPECT_EQ(merged[1].right, 2);
    EXPECT_EQ(merged[1].mass, 0.75);
    EXPECT_EQ(merged[1].cif, 1);
}

TEST(Estimate, WarnsOfATotalAbove1AndOfDecreasingValues)
{
    // A table refuses values that decrease against their masses; tilmar's
    // own output can still carry them.
    const std::string text = std::string(kHeader) + "a,0,1,0.5,0.5\na,1,2,0,0.5\nb,0,1,0.75,0.75\n";
    Estimate decreasing = ParseEstimateTable(text);
    decreasing.curves[0].atoms[1].cif = 0.25;
    const std::vector<std::string> warnings = EstimateWarnings(decreasing);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "the values of a decrease at time 2, from 0.5 to 0.25; "
                           "tilmar-exact gives the certified estimate");
    EXPECT_EQ(warnings[1], "the total of the causes is 1.25 at time 1, above 1; "
                           "tilmar-exact gives the certified estimate");
    // Values written to 6 digits agree with their masses within rounding.
    EXPECT_NO_THROW(ParseEstimateTable(std::string(kHeader) + "a,0,1,0.333333,0.333333\na,1,2,0.333333,0.666667\n"));
    const std::string one = std::string(kHeader) + "only,0,1,1.00097,1.00097\n";
    EXPECT_EQ(EstimateWarnings(ParseEstimateTable(one)),
              std::vector<std::string>{"the values of only reach 1.00097 at time 1, above 1; "
                                       "tilmar-exact gives the certified estimate"});
}
