// The program under tight resources: memory that runs out ends the run with
// a message and status 1, and a huge iteration limit costs nothing up front.

#include "tests/support/ProgressTexts.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Resources : public testing::Test {
protected:

    // The program run by the shell under an address-space limit of `kilobytes`.
    ProgramResult RunLimited(int kilobytes, const std::string& args, const std::string& input = "")
    {
        const std::string command = "ulimit -v " + std::to_string(kilobytes) + " && exec " +
                                    std::string(TILMAR_BINARY) + " " + args;
        return RunProgram({"/bin/sh", "-c", command}, input);
    }

    TempDir fTemp;
    const std::string fDir = fTemp.Path();
};

TEST_F(Resources, AddressSpaceLimit)
{
#ifdef TILMAR_SANITIZED
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit allows";
#else
    // 500 left-only times and 100000 causes: every cause's index map and
    // arrays span all 500 times, some 200 MB for the maps alone, in a file of
    // 4 KB. Under a limit of 100 MB a small sample still solves.
    std::string sample = "500 100000\n";
    for (int t = 1; t <= 500; ++t)
        sample += std::to_string(t) + " 0 0 -1\n";
    const std::string in = fDir + "/in.txt", out = fDir + "/out.txt";
    WriteFile(in, sample);

    ProgramResult r = RunLimited(100000, "-o " + out, kGoodSample);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, RunProgress("", out));

    r = RunLimited(100000, "-i " + in + " -o " + out);
    EXPECT_EQ(r.status, 1);
    // The index maps are allocated right after the line that announces them.
    EXPECT_EQ(r.err, ReadProgress(in) + OpenOutputProgress(out) + SolverStartProgress() +
                         ThroughLine(SetSampleNarration(false), "Calculating fDistIndex, fDistSize\n") +
                         "tilmar: out of memory\n");
#endif
}

// The full-output histories grow with the iterations that run: a limit of
// two billion on a sample that converges in a few gives the very run of a
// limit of 100, byte for byte.
TEST_F(Resources, HugeIterationLimitWithFullOutput)
{
    const ProgramResult huge = RunTilmar({"-f", "-n", "2000000000"}, kGoodSample);
    const ProgramResult usual = RunTilmar({"-f", "-n", "100"}, kGoodSample);
    EXPECT_EQ(huge.status, 0);
    EXPECT_EQ(huge.out, usual.out);
    EXPECT_EQ(huge.err, usual.err);
    EXPECT_NE(huge.err.find("FenchelOptimality succeeded\n"), std::string::npos);
    EXPECT_NE(huge.out.find("conv::\n"), std::string::npos);
}

} // namespace
