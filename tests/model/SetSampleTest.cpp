#include "tests/model/LoadedModel.h"
#include "tests/support/ProgressTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

// K = 2: two identical interval records of cause 1, a right-only record of
// cause 2 and two event-free records at the same time.
std::vector<SampleRecord> WorkedExample()
{
    return {Interval(0.5, 1.25, 1), RightOnly(3, 2), LeftOnly(1.25), Interval(0.5, 1.25, 1),
            LeftOnly(1.25)};
}

std::vector<int> Row(const int* values, int n)
{
    return std::vector<int>(values, values + n);
}

const char* const kWorkedExampleReport = "K: 2\n"
                                         "T: \n"
                                         "   0.5\n"
                                         "  1.25\n"
                                         "     3\n"
                                         "distIndex{1}:\n"
                                         "     1\n"
                                         "     2\n"
                                         "     0\n"
                                         "distIndex{2}:\n"
                                         "     0\n"
                                         "     1\n"
                                         "     2\n"
                                         "needLagrangian: 1\n"
                                         "Ni::\n"
                                         "     i     n\n"
                                         "     2     2\n"
                                         "Nki(1)::\n"
                                         "     i     n\n"
                                         "Nkij(1)::\n"
                                         "     i     j     n\n"
                                         "     1     2     2\n"
                                         "Nki(2)::\n"
                                         "     i     n\n"
                                         "     3     1\n"
                                         "Nkij(2)::\n"
                                         "     i     j     n\n";

TEST(SetSample, WorkedExampleTables)
{
    LoadedModel model(WorkedExample(), 2);
    const CCRICsolver& s = model.solver;

    ASSERT_EQ(s.fTimeSize, 3);
    EXPECT_EQ(std::vector<double>(s.fTime.get(), s.fTime.get() + 3),
              (std::vector<double>{0.5, 1.25, 3}));

    ASSERT_EQ(s.fNiSize, 1);
    EXPECT_EQ(s.fNi[0].timeIndex, 1);
    EXPECT_EQ(s.fNi[0].count, 2);
    EXPECT_EQ(Row(s.fNkiSize.get(), 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(s.fNki[1][0].timeIndex, 2);
    EXPECT_EQ(s.fNki[1][0].count, 1);
    EXPECT_EQ(Row(s.fNkijSize.get(), 2), (std::vector<int>{1, 0}));
    EXPECT_EQ(s.fNkij[0][0].leftIndex, 0);
    EXPECT_EQ(s.fNkij[0][0].rightIndex, 1);
    EXPECT_EQ(s.fNkij[0][0].count, 2);

    EXPECT_EQ(Row(s.fDistIndex[0].get(), 3), (std::vector<int>{0, 1, -1}));
    EXPECT_EQ(Row(s.fDistIndex[1].get(), 3), (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(s.fDistCount, 2);
    EXPECT_EQ(Row(s.fDistSize.get(), 2), (std::vector<int>{2, 2}));

    EXPECT_TRUE(s.fNeedLagrangian);
    EXPECT_EQ(s.fSampleSize, 5.0);
    EXPECT_EQ(s.fTolerance, 5.0 * 0.001);
}

TEST(SetSample, WorkedExampleReport)
{
    EXPECT_EQ(LoadedModel(WorkedExample(), 2, true).output.str(), kWorkedExampleReport);

    // Without full output the report ends with the index map of the last cause.
    std::string shortReport = kWorkedExampleReport;
    shortReport.erase(shortReport.find("needLagrangian"));
    EXPECT_EQ(LoadedModel(WorkedExample(), 2, false).output.str(), shortReport);
}

TEST(SetSample, ProgressLines)
{
    EXPECT_EQ(LoadedModel(WorkedExample(), 2).progress, SetSampleNarration(true));
}

// Each case is shown by its whole full-output report, which lists the grid,
// the index maps, the flag and every class with its count.
struct ReductionCase {
    const char* name;
    std::vector<SampleRecord> sample;
    int K;
    const char* report;
};

void PrintTo(const ReductionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Reduction : public testing::TestWithParam<ReductionCase> {};

TEST_P(Reduction, Report)
{
    const ReductionCase& c = GetParam();
    LoadedModel model(c.sample, c.K);
    EXPECT_EQ(model.output.str(), c.report);

    // The classes account for every record, and each cause's array is as long
    // as its support.
    const CCRICsolver& s = model.solver;
    int total = 0;
    for (int e = 0; e < s.fNiSize; ++e)
        total += s.fNi[e].count;
    for (int k = 0; k < c.K; ++k) {
        for (int e = 0; e < s.fNkiSize[k]; ++e)
            total += s.fNki[k][e].count;
        for (int e = 0; e < s.fNkijSize[k]; ++e)
            total += s.fNkij[k][e].count;
        int support = 0;
        for (int j = 0; j < s.fTimeSize; ++j)
            support += s.fDistIndex[k][j] >= 0 ? 1 : 0;
        EXPECT_EQ(s.fDistSize[k], support) << "cause " << k + 1;
    }
    EXPECT_EQ(total, s.fSampleSize);
}

INSTANTIATE_TEST_SUITE_P(
    SetSample, Reduction,
    testing::Values(
        // A right endpoint of one record and the endpoints of others share
        // grid indices; the last left-only time is the last time, so the
        // total stays bounded.
        ReductionCase{"TiesAcrossEndpoints",
                      {Interval(1, 2, 1), RightOnly(1, 1), LeftOnly(2)},
                      1,
                      "K: 1\nT: \n     1\n     2\ndistIndex{1}:\n     1\n     2\n"
                      "needLagrangian: 0\n"
                      "Ni::\n     i     n\n     2     1\n"
                      "Nki(1)::\n     i     n\n     1     1\n"
                      "Nkij(1)::\n     i     j     n\n     1     2     1\n"},
        // leftTime == rightTime is a class of its own with equal indices.
        ReductionCase{"EqualEndpoints",
                      {Interval(3, 3, 1), Interval(1, 3, 1), LeftOnly(5)},
                      1,
                      "K: 1\nT: \n     1\n     3\n     5\n"
                      "distIndex{1}:\n     1\n     2\n     3\n"
                      "needLagrangian: 0\n"
                      "Ni::\n     i     n\n     3     1\n"
                      "Nki(1)::\n     i     n\n"
                      "Nkij(1)::\n     i     j     n\n     1     2     1\n     2     2     1\n"},
        // Records with the same endpoints and cause count together; left-only
        // records at one time but with different negative causes stay apart,
        // the smaller cause first.
        ReductionCase{"DuplicatesCount",
                      {Interval(1, 2, 1), RightOnly(2, 1), LeftOnly(3), Interval(1, 2, 1),
                       LeftOnly(3, -2), RightOnly(2, 1), LeftOnly(3)},
                      1,
                      "K: 1\nT: \n     1\n     2\n     3\n"
                      "distIndex{1}:\n     1\n     2\n     3\n"
                      "needLagrangian: 0\n"
                      "Ni::\n     i     n\n     3     1\n     3     2\n"
                      "Nki(1)::\n     i     n\n     2     2\n"
                      "Nkij(1)::\n     i     j     n\n     1     2     2\n"},
        // No left-only record: the total is left free.
        ReductionCase{"NoLeftOnly",
                      {RightOnly(2, 1), Interval(1, 2, 1)},
                      1,
                      "K: 1\nT: \n     1\n     2\ndistIndex{1}:\n     1\n     2\n"
                      "needLagrangian: 1\n"
                      "Ni::\n     i     n\n"
                      "Nki(1)::\n     i     n\n     2     1\n"
                      "Nkij(1)::\n     i     j     n\n     1     2     1\n"},
        ReductionCase{"EmptySample",
                      {},
                      1,
                      "K: 1\nT: \ndistIndex{1}:\n"
                      "needLagrangian: 1\n"
                      "Ni::\n     i     n\n"
                      "Nki(1)::\n     i     n\n"
                      "Nkij(1)::\n     i     j     n\n"},
        // A cause without events has the left-only times as its support; a
        // time too long for its field is written whole.
        ReductionCase{"CauseWithoutEvents",
                      {Interval(1, 2, 1), LeftOnly(3), LeftOnly(1e-5)},
                      2,
                      "K: 2\nT: \n1e-005\n     1\n     2\n     3\n"
                      "distIndex{1}:\n     1\n     2\n     3\n     4\n"
                      "distIndex{2}:\n     1\n     0\n     0\n     2\n"
                      "needLagrangian: 0\n"
                      "Ni::\n     i     n\n     1     1\n     4     1\n"
                      "Nki(1)::\n     i     n\n"
                      "Nkij(1)::\n     i     j     n\n     2     3     1\n"
                      "Nki(2)::\n     i     n\n"
                      "Nkij(2)::\n     i     j     n\n"},
        ReductionCase{"NoCauses",
                      {LeftOnly(2), LeftOnly(1), LeftOnly(2)},
                      0,
                      "K: 0\nT: \n     1\n     2\n"
                      "needLagrangian: 0\n"
                      "Ni::\n     i     n\n     1     1\n     2     2\n"},
        // Records the model cannot use (no endpoint, a cause beyond K, cause 0)
        // are left out: their times do not enter the grid and they do not
        // count in the sample size.
        ReductionCase{"OutOfDomainIgnored",
                      {{7, 7, -1, -1}, RightOnly(8, 2), Interval(6, 9, 0), LeftOnly(1),
                       RightOnly(2, 1)},
                      1,
                      "K: 1\nT: \n     1\n     2\ndistIndex{1}:\n     1\n     2\n"
                      "needLagrangian: 1\n"
                      "Ni::\n     i     n\n     1     1\n"
                      "Nki(1)::\n     i     n\n     2     1\n"
                      "Nkij(1)::\n     i     j     n\n"}),
    [](const testing::TestParamInfo<ReductionCase>& test) { return test.param.name; });

// The flag line says whether a left-only record stands at the last time.
TEST(SetSample, FlagLine)
{
    const struct {
        const char* name;
        std::vector<SampleRecord> sample;
        bool needLagrangian;
    } cases[] = {
        {"empty", {}, true},
        {"no left-only record", {RightOnly(2, 1)}, true},
        {"left-only before the last time", {LeftOnly(1), RightOnly(2, 1)}, true},
        {"left-only at the last time", {RightOnly(2, 1), LeftOnly(2)}, false},
    };
    for (const auto& c : cases) {
        LoadedModel model(c.sample, 1);
        EXPECT_EQ(model.solver.fNeedLagrangian, c.needLagrangian) << c.name;
        EXPECT_EQ(model.progress, SetSampleNarration(c.needLagrangian)) << c.name;
    }
}

TEST(SetSample, NegativeZeroIsTheSameTime)
{
    LoadedModel model({LeftOnly(-0.0), RightOnly(0.0, 1), LeftOnly(1)}, 1);
    EXPECT_EQ(model.solver.fTimeSize, 2);
    EXPECT_EQ(model.solver.fNi[0].timeIndex, 0);
    EXPECT_EQ(model.solver.fNki[0][0].timeIndex, 0);
}

} // namespace
