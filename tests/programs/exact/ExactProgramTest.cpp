// tilmar-exact as a user runs it: arguments and input in; exit status,
// standard error and standard output out.

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// K = 2: (0.5, 1.25] of cause 1 twice, cause 2 by 3, event-free at 1.25
// twice. The likelihood is p1^2 p2^3 over the two atoms (0.5, 1.25] of
// cause 1 and (1.25, 3] of cause 2, so the maximum has masses 0.4 and 0.6.
const std::string kSample = "5 2\n0.5 1.25 0 1\n0 3 -1 2\n1.25 0 0 -1\n0.5 1.25 0 1\n1.25 0 0 -1\n";
const std::string kOutput =
    "K: 2\n"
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
    "     solution{1}:             0\n"
    "           0.4\n"
    "     solution{2}:             0\n"
    "           0.6\n";

const std::string kHelp =
    "TILMAR-EXACT - the certified maximum-likelihood cumulative incidence from interval-censored data\n"
    "Competing Risks Interval Censoring Solver, constrained Newton method\n"
    "\n"
    "Usage: tilmar-exact [OPTIONS]\n"
    "Example: tilmar-exact -i sample.txt -o solution.txt\n"
    "\n"
    "Options:\n"
    "  -a GAP      Relative gap: stop when the certified gap to the maximum is\n"
    "              at most GAP * max(1, |log-likelihood|) (default 1e-10)\n"
    "  -h          Show this help text\n"
    "  -i FILE     Read sample input from FILE\n"
    "  -n ITERS    Set maximum number of Newton iterations to ITERS (default 1000)\n"
    "  -o FILE     Write solution output to FILE\n";

const std::string kHint = "Type tilmar-exact -h to get help on usage\n";

ProgramResult RunExact(std::vector<std::string> args, const std::string& input = "")
{
    args.insert(args.begin(), TILMAR_EXACT_BINARY);
    return RunProgram(args, input);
}

// The lines of tilmar-exact's own after the model's progress lines.
std::vector<std::string> OwnLines(const std::string& err)
{
    std::vector<std::string> lines;
    size_t start = err.find("CCRICsolver::SetSample(..) left\n");
    start = start == std::string::npos ? 0 : start + 32;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        lines.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class ExactProgram : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return fDir + "/" + name; }

    TempDir fTemp;
    const std::string fDir = fTemp.Path();
};

} // namespace

TEST_F(ExactProgram, TablesReportThenSolutionListing)
{
    ProgramResult r = RunExact({}, kSample);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kOutput, r.out);

    WriteFile(Path("in.txt"), kSample);
    r = RunExact({"-i", Path("in.txt"), "-o", Path("out.txt")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kOutput, ReadFile(Path("out.txt")));
}

TEST_F(ExactProgram, SameOutputAsTilmarRunToConvergence)
{
    // Where the estimate is unique on the support, tilmar run to a tight
    // accuracy lists the same six digits.
    for (const char* example : {"breast-cosmesis.txt", "mixed-case-3causes.txt"}) {
        const std::string input = std::string(TILMAR_SOURCE_DIR) + "/examples/" + example;
        ProgramResult exact = RunExact({"-i", input});
        ProgramResult tilmar = RunProgram({TILMAR_BINARY, "-a", "1e-10", "-n", "1000000", "-i", input});
        ASSERT_EQ(0, exact.status) << example;
        ASSERT_EQ(0, tilmar.status) << example;
        ASSERT_NE(std::string::npos, tilmar.err.find("FenchelOptimality succeeded")) << example;
        EXPECT_EQ(tilmar.out, exact.out) << example;
    }
}

TEST_F(ExactProgram, ProgressLinesAndSummary)
{
    ProgramResult r = RunExact({"-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> lines = OwnLines(r.err);
    ASSERT_GE(lines.size(), 2u);
    const std::regex iteration("Iteration [0-9]+; support [0-9]+; certified gap [-+.e0-9]+");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], iteration)) << lines[i];
        EXPECT_EQ(0u, lines[i].find("Iteration " + std::to_string(i) + ";")) << lines[i];
    }
    const std::string iterations = std::to_string(lines.size() - 2);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("Log-likelihood -136\\.98811598283[0-9]; certified gap "
                                                          "[-+.e0-9]+; iterations " + iterations)))
        << lines.back();
}

TEST_F(ExactProgram, IterationLimitEndsWithStatusTwoAndStillListsTheEstimate)
{
    ProgramResult r = RunExact({"-n", "1", "-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    EXPECT_EQ(2, r.status);
    std::vector<std::string> lines = OwnLines(r.err);
    ASSERT_EQ(4u, lines.size()) << r.err;
    EXPECT_EQ(0u, lines[2].find("Log-likelihood ")) << lines[2];
    EXPECT_NE(std::string::npos, lines[2].find("; iterations 1"));
    EXPECT_EQ("tilmar-exact: the iteration limit of 1 ended the run before the certified gap met the tolerance",
              lines[3]);
    EXPECT_NE(std::string::npos, r.out.find("     solution{1}:"));

    // A looser gap takes fewer iterations than the default.
    ProgramResult loose = RunExact({"-a", "1e-3", "-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    ProgramResult tight = RunExact({"-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    EXPECT_EQ(0, loose.status);
    EXPECT_LT(OwnLines(loose.err).size(), OwnLines(tight.err).size());
}

TEST_F(ExactProgram, HelpAndOptionErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-h"}, 0, kHelp},
        {{"-a", "1e-6", "-h", "-n", "5"}, 0, kHelp},
        {{"-f"}, 1, "Unknown option f encountered\n" + kHint},
        {{"-i"}, 1, "Option i must be followed by an argument\n" + kHint},
        {{"sample.txt"}, 1, "The option sample.txt is not a valid option\n" + kHint},
        {{"-h", "extra"}, 1, "The option extra is not a valid option\n" + kHint},
    };
    for (const Case& c : cases) {
        ProgramResult r = RunExact(c.args, kSample);
        EXPECT_EQ(c.status, r.status) << c.args[0];
        EXPECT_EQ(c.err, r.err) << c.args[0];
        EXPECT_EQ("", r.out) << c.args[0];
    }
}

TEST_F(ExactProgram, BadInputNamesTheProblemAndLeavesTheOutputAlone)
{
    struct Case {
        std::string input;
        std::string message; // after "tilmar-exact: FILE: "
    };
    const Case cases[] = {
        {"2 1\n1 2 0 1\n3 3 0 1\n", "record 2, field rightTime: 3 is not greater than leftTime 3"},
        {"2 1\n1 2 0 1\n", "record 2, field leftTime: the input ends before this number"},
        {"1 1\n0 2 -1 2\n", "record 1, field cause"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in.txt"), c.input);
        WriteFile(Path("out.txt"), "keep me\n");
        ProgramResult r = RunExact({"-i", Path("in.txt"), "-o", Path("out.txt")});
        EXPECT_EQ(1, r.status) << c.input;
        EXPECT_EQ(0u, r.err.find("tilmar-exact: " + Path("in.txt") + ": " + c.message)) << r.err;
        EXPECT_EQ("keep me\n", ReadFile(Path("out.txt")));
        EXPECT_EQ("", r.out);
    }
    // The same file as input and output: read first, and kept when bad.
    WriteFile(Path("same.txt"), "1 1\n5 5 0 1\n");
    ProgramResult r = RunExact({"-i", Path("same.txt"), "-o", Path("same.txt")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("1 1\n5 5 0 1\n", ReadFile(Path("same.txt")));

    r = RunExact({"-i", Path("missing.txt")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: " + Path("missing.txt") + ": cannot open for reading: No such file or directory\n", r.err);

    r = RunExact({"-o", Path("no-dir/out.txt")}, kSample);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find("tilmar-exact: " + Path("no-dir/out.txt") + ": cannot open for writing")) << r.err;
}
