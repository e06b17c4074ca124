// A table of several blocks read and reduced on 1, 3 and 8 threads: the
// same rows, the same messages naming the same lines, the same classes; and
// the first bad row of the file is the one refused, wherever the blocks are
// cut and whichever thread meets a bad row first.

#include "sample/TableReader.h"
#include "tilmar/InputError.h"
#include "tilmar/ReducedSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// About 6 MB: rows of every kind (intervals, exact times, left-open and
// right-censored, six-decimal times with ties), weights, groups, labels
// quoted and not, a quoted field holding a line end now and then, empty
// lines; a cause label first met near the end.
std::string LargeTable(int rows)
{
    std::mt19937_64 random(20261224);
    std::uniform_int_distribution<int> kind(0, 3), cause(0, 2), group(0, 4), time(1, 2000000);
    const char* labels[] = {"death", "\"re,lapse\"", "cure"};
    std::string text = "id,left,right,cause,w,arm\n";
    for (int i = 0; i < rows; ++i) {
        const double left = time(random) / 1e4;
        const double right = left + time(random) / 1e5;
        const int k = i == rows - 10 ? 0 : kind(random);
        text += i % 997 == 0 ? "\"note\nover two lines\"," : std::to_string(i) + ",";
        text += k == 2 ? std::string("NA") : std::to_string(left);
        text += ',';
        text += k == 3 ? std::string("NA") : std::to_string(k == 1 ? left : right);
        text += ',';
        text += k == 3 ? std::string("") : i == rows - 10 ? std::string("late") : std::string(labels[cause(random)]);
        text += ',' + std::to_string(1 + i % 3) + ",arm" + std::to_string(group(random)) + "\n";
        if (i % 5003 == 0)
            text += "\n";
    }
    return text;
}

tilmar::Observations Read(const std::string& text, int threads)
{
    std::istringstream in(text);
    tilmar::TableSettings settings;
    settings.weight = "w";
    settings.group = "arm";
    settings.source = "big.csv";
    settings.threads = threads;
    return tilmar::ReadTable(in, settings);
}

std::string ErrorOf(const std::string& text, int threads)
{
    try {
        Read(text, threads);
    } catch (const tilmar::InputError& error) {
        return error.what();
    }
    return "no error";
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ExpectSameSample(const tilmar::ReducedSample& a, const tilmar::ReducedSample& b)
{
    EXPECT_TRUE(SameBits(a.time, b.time));
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.weight, b.weight);
    auto points = [](const std::vector<tilmar::ReducedPoint>& x) {
        std::vector<double> flat;
        for (const auto& p : x) {
            flat.push_back(p.timeIndex);
            flat.push_back(p.count);
        }
        return flat;
    };
    EXPECT_TRUE(SameBits(points(a.leftOnly), points(b.leftOnly)));
    ASSERT_EQ(a.causeCount, b.causeCount);
    for (int k = 0; k < a.causeCount; ++k) {
        EXPECT_TRUE(SameBits(points(a.rightOnly[k]), points(b.rightOnly[k])));
        std::vector<double> x, y;
        for (const auto& c : a.interval[k])
            x.insert(x.end(), {double(c.leftIndex), double(c.rightIndex), c.count});
        for (const auto& c : b.interval[k])
            y.insert(y.end(), {double(c.leftIndex), double(c.rightIndex), c.count});
        EXPECT_TRUE(SameBits(x, y));
    }
}

} // namespace

TEST(ThreadedReading, SameRowsLinesAndClassesForAnyNumberOfThreads)
{
    const std::string text = LargeTable(200000);
    ASSERT_GT(text.size(), std::size_t{5} << 20);
    const tilmar::Observations one = Read(text, 1);
    ASSERT_EQ(200000u, one.Rows());
    EXPECT_EQ((std::vector<std::string>{"cure", "death", "late", "re,lapse"}), one.causeNames);
    // Row 0 is on line 2; the quoted line end of row 0 and the empty line
    // after it put row 1 on line 5.
    EXPECT_EQ("big.csv: line 2", one.RowLabel(0));
    EXPECT_EQ("big.csv: line 5", one.RowLabel(1));
    const std::vector<tilmar::ReducedSample> reducedOne = tilmar::ReduceGroups(one, 1);
    for (const int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const tilmar::Observations many = Read(text, threads);
        EXPECT_TRUE(SameBits(one.left, many.left));
        EXPECT_TRUE(SameBits(one.right, many.right));
        EXPECT_TRUE(SameBits(one.weight, many.weight));
        EXPECT_EQ(one.cause, many.cause);
        EXPECT_EQ(one.group, many.group);
        EXPECT_EQ(one.causeNames, many.causeNames);
        EXPECT_EQ(one.groupNames, many.groupNames);
        for (const std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{99999}, std::size_t{199999}})
            EXPECT_EQ(one.RowLabel(row), many.RowLabel(row));
        const std::vector<tilmar::ReducedSample> reduced = tilmar::ReduceGroups(many, threads);
        ASSERT_EQ(reducedOne.size(), reduced.size());
        for (std::size_t g = 0; g < reduced.size(); ++g)
            ExpectSameSample(reducedOne[g], reduced[g]);
    }
}

TEST(ThreadedReading, TheFirstBadRowOfTheFileIsReported)
{
    const std::string text = LargeTable(200000);
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> faults; // a row by its id, and its fields after the id
        std::string message;                           // after "big.csv: line N"
    };
    const Case cases[] = {
        // The first fault of the file lies in the earlier block of the
        // same batch of blocks, or in the later one.
        {"a field too many, then a bad number", {{40001, "1,2,death,1,arm0,x"}, {150001, "x,2,death,1,arm0"}},
         ": the row has 7 fields, the header 6"},
        {"a bad number, then a field too many", {{40001, "x,2,death,1,arm0"}, {150001, "1,2,death,1,arm0,x"}},
         ", column left: \"x\" is not a number"},
        // Faults the checks of the rows find, after the reading.
        {"a left end above the right, after a negative weight", {{190001, "5,1,death,1,arm0"}, {70001, "1,2,death,-1,arm0"}},
         ": w is -1"},
    };
    // Where the row of an id begins, its line feed before it.
    auto rowStart = [](int id) {
        std::string row(1, '\n');
        row += std::to_string(id);
        row += ',';
        return row;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = text;
        for (const auto& [id, fields] : c.faults) {
            const std::size_t at = bad.find(rowStart(id)) + rowStart(id).size();
            bad.replace(at, bad.find('\n', at) - at, fields);
        }
        std::size_t first = bad.size();
        for (const auto& [id, fields] : c.faults)
            first = std::min(first, bad.find(rowStart(id)) + 1);
        const std::string line =
            "big.csv: line " + std::to_string(1 + std::count(bad.begin(), bad.begin() + first, '\n'));
        const std::string message = ErrorOf(bad, 1);
        EXPECT_EQ(0u, message.find(line + c.message)) << message;
        for (const int threads : {3, 8})
            EXPECT_EQ(message, ErrorOf(bad, threads));
    }
    // A quote opened in the last row runs to the end of the input.
    const std::string unclosed = text + "1,\"2,3,death,1,arm0\n";
    const std::string message = ErrorOf(unclosed, 1);
    EXPECT_EQ(0u, message.find("big.csv: line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                               ": a quoted field that begins on this line is not closed"))
        << message;
    for (const int threads : {3, 8})
        EXPECT_EQ(message, ErrorOf(unclosed, threads));
}

TEST(ThreadedReading, AQuotedFieldLongerThanABlock)
{
    // A note of 3 MB over 300,000 lines between rows, and rows after it.
    std::string note;
    for (int i = 0; i < 300000; ++i)
        note += "line " + std::to_string(i % 10) + "\n";
    std::string text = "id,left,right,cause,w,arm\n1,1,2,death,1,a\n\"" + note + "\",2,3,cure,1,b\n";
    for (int i = 0; i < 50000; ++i)
        text += std::to_string(i) + "," + std::to_string(i % 7) + ",NA,,1,a\n";
    const tilmar::Observations one = Read(text, 1);
    ASSERT_EQ(50002u, one.Rows());
    EXPECT_EQ("big.csv: line 3", one.RowLabel(1));
    EXPECT_EQ("big.csv: line 300004", one.RowLabel(2));
    for (const int threads : {3, 8}) {
        const tilmar::Observations many = Read(text, threads);
        EXPECT_TRUE(SameBits(one.left, many.left));
        EXPECT_EQ(one.cause, many.cause);
        for (const std::size_t row : {std::size_t{1}, std::size_t{2}, std::size_t{50001}})
            EXPECT_EQ(one.RowLabel(row), many.RowLabel(row));
    }
}
