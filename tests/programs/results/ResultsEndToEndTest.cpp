// tilmar-results on what the real tilmar writes for small samples.

#include "text/TextFormat.h"
#include "programs/results/OutputParser.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tilmar;

namespace {

const std::string kResults = TILMAR_RESULTS_BINARY;

// Two interval observations of cause 1 in (0.5, 1.25], one of cause 2 by 3,
// two subjects event-free at 1.25: grid 0.5, 1.25, 3; cause 1 has support at
// 0.5 and 1.25, cause 2 at 1.25 and 3.
const char kSample[] = "5 2\n0.5 1.25 0 1\n0 3 -1 2\n1.25 0 0 -1\n0.5 1.25 0 1\n1.25 0 0 -1\n";

// Writes the sample into dir, runs tilmar on it, with -f when the full output is wanted, and
// returns the path of the solution. A failed run is recorded with EXPECT, as ASSERT cannot stand
// in a function that returns a value, so the path comes back even then.
std::string Solve(const std::string& dir, const std::string& name, bool fullOutput)
{
    const std::string sample = dir + "/sample.txt";
    const std::string output = dir + "/" + name;
    WriteFile(sample, kSample);
    std::vector<std::string> args = {TILMAR_BINARY, "-i", sample, "-o", output};
    if (fullOutput)
        args.push_back("-f");
    const ProgramResult run = RunProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return output;
}

// The solution values, read from the listing by words: "solution{k}:" and
// the values that follow it.
std::vector<std::vector<std::string>> ListedValues(const std::string& text)
{
    // The text is cut at the first header, so the first word read opens a list. Without that
    // header find gives npos and substr throws std::out_of_range, which fails the test.
    std::istringstream words(text.substr(text.find("     solution{1}:")));
    std::vector<std::vector<std::string>> values;
    for (std::string word; words >> word;) {
        // A header has no inner space and is read as one word. Any other word goes to the latest
        // list, which exists because the text starts with a header.
        if (word.starts_with("solution{"))
            values.emplace_back();
        else
            values.back().push_back(word);
    }
    return values;
}

std::string Sum(const std::string& a, const std::string& b)
{
    // Adds the numbers as the listing shows them and formats the sum, so the expected total
    // depends on the listing's digits alone.
    return FormatDouble(std::stod(a) + std::stod(b));
}

} // namespace

TEST(ResultsEndToEnd, TablesOfASolvedSampleWithAndWithoutFullOutput)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string plain = Solve(dir, "plain.txt", false);
    const std::string full = Solve(dir, "full.txt", true);

    const std::vector<std::vector<std::string>> v = ListedValues(ReadFile(plain));
    // The tables below index two values for each of two causes, so a listing of another shape must
    // stop the test here.
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(v[0].size(), 2u);
    ASSERT_EQ(v[1].size(), 2u);
    const std::string causes = "cause,time,cif\r\n1,0.5," + v[0][0] + "\r\n1,1.25," + v[0][1] + "\r\n2,1.25," +
                               v[1][0] + "\r\n2,3," + v[1][1] + "\r\n";
    // One record per grid time, where a cause without support keeps its last value: cause 2 is 0
    // at 0.5, and at 3 cause 1 still has its value of 1.25. Only the total is computed, so it goes
    // through FormatDouble even at 0.5, where cause 1 alone adds to it.
    const std::string total = "time,cif_1,cif_2,total\r\n"
                              "0.5," + v[0][0] + ",0," + FormatDouble(std::stod(v[0][0])) + "\r\n"
                              "1.25," + v[0][1] + "," + v[1][0] + "," + Sum(v[0][1], v[1][0]) + "\r\n"
                              "3," + v[0][1] + "," + v[1][1] + "," + Sum(v[0][1], v[1][1]) + "\r\n";
    // Both outputs must give the same tables, although the expected values come from the plain
    // one. One run reads the file by name, the other gets its text on standard input.
    for (const std::string& output : {plain, full}) {
        const ProgramResult byCause = RunProgram({kResults, "--csv", output});
        EXPECT_EQ(byCause.status, 0) << byCause.err;
        EXPECT_EQ(byCause.out, causes);
        const ProgramResult byTime = RunProgram({kResults, "--csv", "--total"}, ReadFile(output));
        EXPECT_EQ(byTime.status, 0) << byTime.err;
        EXPECT_EQ(byTime.out, total);
    }

    // The full output's iteration blocks and convergence table are read too:
    // one convergence row per iteration begun, the last one perhaps ended by
    // the optimality test before its blocks.
    const std::string fullText = ReadFile(full);
    const TilmarOutput parsed = ParseTilmarOutput(fullText, "out.txt");
    ASSERT_TRUE(parsed.hasFullOutput);
    int blocks = 0;
    // An iteration has one GCM block for cause 1, so these headings are counted. The ++at steps
    // past the match just found; without it find would return the same place forever.
    for (size_t at = 0; (at = fullText.find(".GCM(1)::\n", at)) != std::string::npos; ++at)
        ++blocks;
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(parsed.full.iterationCount, blocks);
    const int rows = static_cast<int>(parsed.full.convergence.size());
    EXPECT_TRUE(rows == blocks || rows == blocks + 1) << rows << " rows, " << blocks << " iterations";
}

TEST(ResultsEndToEnd, ShippedExampleGivesAStepTablePerGridTime)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string output = dir + "/out.txt";
    const ProgramResult run = RunProgram(
        {TILMAR_BINARY, "-i", std::string(TILMAR_SOURCE_DIR) + "/examples/current-status-2causes.txt", "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadFile(output);
    const TilmarOutput parsed = ParseTilmarOutput(text, "out.txt");
    const ProgramResult table = RunProgram({kResults, "--csv", "--total", output});
    ASSERT_EQ(table.status, 0) << table.err;

    // One record per grid time; each cause's column never decreases.
    std::istringstream records(table.out);
    std::string record;
    std::getline(records, record);
    // getline splits at the newline only, so the carriage return of the CRLF ending is still in
    // the record.
    EXPECT_EQ(record, "time,cif_1,cif_2,total\r");
    // One entry for each of cif_1, cif_2 and total. Starting at 0 also makes a negative first
    // value fail.
    std::vector<double> last(3, 0.0);
    size_t count = 0;
    while (std::getline(records, record)) {
        ASSERT_EQ(record.back(), '\r');
        std::istringstream fields(record.substr(0, record.size() - 1));
        std::string field;
        std::getline(fields, field, ',');
        EXPECT_EQ(field, parsed.time[count].text);
        for (double& previous : last) {
            ASSERT_TRUE(std::getline(fields, field, ','));
            EXPECT_GE(std::stod(field), previous) << record;
            previous = std::stod(field);
        }
        ++count;
    }
    EXPECT_EQ(count, parsed.time.size());
}

TEST(ResultsEndToEnd, ProgressLinesMixedInAreNotATilmarOutput)
{
    const ProgramResult run = RunProgram({TILMAR_BINARY}, kSample, true);
    ASSERT_EQ(run.status, 0);
    const ProgramResult result = RunProgram({kResults, "--csv"}, run.out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tilmar-results: standard input: line 1: neither a tilmar output nor an estimate table: "
                          "tilmar's output begins with \"K: \" and the number of causes, an estimate table with "
                          "its header cause,left,right,mass,cif or group,cause,left,right,mass,cif, "
                          "found \"Reading input from stdin\"\n");
}

TEST(ResultsEndToEnd, CommittedPictureIsWhatTheReadmeFlowDraws)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string source = TILMAR_SOURCE_DIR;
    const ProgramResult run =
        RunProgram({TILMAR_BINARY, "-i", source + "/examples/mixed-case-3causes.txt", "-o", dir + "/mixed.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ProgramResult draw = RunProgram({kResults, "--plot", dir + "/mixed.svg", "--title",
                                           "Cumulative incidence, examples/mixed-case-3causes.txt", dir + "/mixed.txt"});
    ASSERT_EQ(draw.status, 0) << draw.err;
    // Compared byte for byte, so a change in the drawing or in the title above needs the committed
    // picture redrawn.
    EXPECT_EQ(ReadFile(dir + "/mixed.svg"), ReadFile(source + "/docs/mixed-case-3causes.svg"))
        << "redraw the pictures in docs/ with scripts/make-pictures";
}
