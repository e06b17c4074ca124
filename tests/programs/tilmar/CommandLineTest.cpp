// The front end's outcomes on the built program: arguments in; exit status,
// standard error and standard output out, compared whole.

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kGoodSample = "3 2\n0 5 -1 1\n4 11 0 2\n6 0 0 -1\n";

// What a run on kGoodSample writes after the front end's progress lines, on
// standard error and on its output (at the defaults).
const std::string kRunSequenceProgress =
    "Constructing CRICSolver object\n"
    "Sending sample data to the CRICSolver object\n"
    "CCRICsolver::SetSample(..) entered\n"
    "Determining timeSize\n"
    "Filling time array\n"
    "Sorting time array\n"
    "Determining fTimeSize\n"
    "Filling fTime array\n"
    "Filling processedSample array\n"
    "Sorting processedSample array\n"
    "Determining fNiSize, fNkiSize, fNkijSize\n"
    "Allocating fNi, fNki, fNkij arrays\n"
    "Filling fNi, fNki, fNkij arrays\n"
    "fNeedLagrangian: 1\n"
    "Calculating fDistIndex, fDistSize\n"
    "Writing tables to fOutput\n"
    "Freeing local arrays\n"
    "CCRICsolver::SetSample(..) left\n"
    "Allocating dist\n"
    "Solving\n"
    "CICMSolver::Solve(...) entered\n"
    "Iteration 0; failed <basedist, grad>: -4 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 1; failed <basedist, grad>: -0.769337 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 2; failed <basedist, grad>: -0.393865 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 3; failed <basedist, grad>: -0.128451 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 4; failed <basedist, grad>: -0.042919 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 5; failed <basedist, grad>: -0.01431 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 6; failed <basedist, grad>: -0.00477065 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
    "Iteration 7; FenchelOptimality succeeded\n"
    "CICMSolver::Solve(...) left\n"
    "Cleanup\n";
const std::string kRunOutput =
    "K: 2\n"
    "T: \n"
    "     4\n"
    "     5\n"
    "     6\n"
    "    11\n"
    "distIndex{1}:\n"
    "     0\n"
    "     1\n"
    "     2\n"
    "     0\n"
    "distIndex{2}:\n"
    "     1\n"
    "     0\n"
    "     2\n"
    "     3\n"
    "     solution{1}:      0.333157\n"
    "      0.333157\n"
    "     solution{2}:  4.50778e-031\n"
    "  7.38599e-027\n"
    "      0.666667\n";

// The progress lines of a run on a good sample; `input` and `output` are the
// -i and -o names, empty for standard input and standard output.
std::string RunProgress(const std::string& input, const std::string& output)
{
    std::string lines = input.empty() ? "Reading input from stdin\n"
                                      : "Constructing inFile(" + input + ")\n";
    lines += "Reading sample data from inFile\n";
    if (!input.empty())
        lines += "Destructing inFile\n";
    lines += output.empty() ? "Writing output to stdout\n" : "Constructing outFile(" + output + ")\n";
    return lines + kRunSequenceProgress;
}

const std::string kHelp =
    "TILMAR - nonparametric maximum-likelihood cumulative incidence from interval-censored data\n"
    "Competing Risks Interval Censoring Solver\n"
    "\n"
    "Usage: tilmar [OPTIONS]\n"
    "Example: tilmar -i sample.txt -o solution.txt\n"
    "\n"
    "Options:\n"
    "  -a ACCURACY Set accuracy\n"
    "  -f          Enable full output (detailed process info)\n"
    "  -h          Show this help text\n"
    "  -i FILE     Read sample input from FILE\n"
    "  -n ITERS    Set maximum number of iterations to ITERS\n"
    "  -o FILE     Write solution output to FILE\n";

const std::string kHint = "Type tilmar -h to get help on usage\n";

ProgramResult RunTilmar(std::vector<std::string> args, const std::string& input = "")
{
    args.insert(args.begin(), TILMAR_BINARY);
    return RunProgram(args, input);
}

class CommandLine : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return fDir + "/" + name; }

    TempDir fTemp;
    const std::string fDir = fTemp.Path();
};

TEST(CommandLineHelp, OnlyTheHelpWhereverHStands)
{
    const std::vector<std::vector<std::string>> argumentLists = {
        {"-h"},
        {"-f", "-h", "-a", "0.1"},
        {"-a", "0.1", "-h", "-i", "missing.txt", "-o", "/missing-dir/out.txt"},
        {"-help"},
        {"-hf"},
    };
    for (const auto& args : argumentLists) {
        const ProgramResult r = RunTilmar(args, kGoodSample);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, kHelp) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
}

TEST(CommandLineErrors, MessageHintAndStatusOne)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-x", "-h"}, "Unknown option x encountered\n" + kHint},
        {{"--"}, "Unknown option - encountered\n" + kHint},
        {{"-f", "-i"}, "Option i must be followed by an argument\n" + kHint},
        {{"sample.txt"}, "The option sample.txt is not a valid option\n" + kHint},
        {{"-"}, "The option - is not a valid option\n" + kHint},
        {{"-h", "word"}, "The option word is not a valid option\n" + kHint},
        {{"-f", "x", "-q"}, "The option x is not a valid option\n" + kHint},
        {{"-i", "a.txt", "b.txt", "-h"}, "The option b.txt is not a valid option\n" + kHint},
    };
    for (const auto& c : cases) {
        const ProgramResult r = RunTilmar(c.args, kGoodSample);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

TEST(CommandLineRun, StandardInputAndOutput)
{
    // Settings in every spelling; none of them stops the run. -a takes the
    // word -f as its (numberless) argument, -: is ignored, -n abc keeps 100.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"-a", "-f"}, {"-n", "abc", "-:"}}) {
        const ProgramResult r = RunTilmar(args, kGoodSample);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.err, RunProgress("", "")) << testing::PrintToString(args);
        EXPECT_EQ(r.out, kRunOutput) << testing::PrintToString(args);
    }

    // Settings that change the run show in its progress: the tolerance is
    // N x accuracy (N = 3), the limit cuts the iterations, -f adds phi.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {{"-fh"}, {"Iteration 0; phi = ", "\nconv::\n"}, {"Usage"}},
        {{"-a0.01", "-n", "12abc", "-f"}, {"< -0.03;", "; phi = "}, {"< -0.003;"}},
        {{"-a", "0.5e-3", "-n7"}, {"< -0.0015;", "\nIteration 6;"}, {"Iteration 7", "phi"}},
        {{"-n", "2"}, {"\nIteration 1;"}, {"Iteration 2"}},
    };
    for (const auto& c : cases) {
        const ProgramResult r = RunTilmar(c.args, kGoodSample);
        const std::string both = r.err + r.out;
        EXPECT_EQ(r.status, 0) << testing::PrintToString(c.args);
        for (const std::string& text : c.present)
            EXPECT_NE(both.find(text), std::string::npos) << testing::PrintToString(c.args) << text;
        for (const std::string& text : c.absent)
            EXPECT_EQ(both.find(text), std::string::npos) << testing::PrintToString(c.args) << text;
    }
}

TEST_F(CommandLine, FilesInAndOut)
{
    const std::string in = Path("sample.txt"), out = Path("solution.txt");
    WriteFile(in, kGoodSample);
    WriteFile(out, "old content\n");

    ProgramResult r = RunTilmar({"-i", in, "-o", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, RunProgress(in, out));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(out), kRunOutput);

    // The last -i counts; the first name is never opened.
    r = RunTilmar({"-i", Path("missing.txt"), "-i" + in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, RunProgress(in, ""));
    EXPECT_EQ(r.out, kRunOutput);

    // The same file for both: read whole first, then replaced.
    r = RunTilmar({"-i", in, "-o", in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, RunProgress(in, in));
    EXPECT_EQ(ReadFile(in), kRunOutput);
}

// A bad sample is found before the output is opened: the output file is
// neither created nor emptied, also when it is the input file itself.
TEST_F(CommandLine, BadSampleNeverTouchesTheOutput)
{
    const struct {
        std::string sample;
        std::string error;
    } cases[] = {
        {"2 1\n0 5 0 1\n", "record 2, field leftTime: the input ends before this number"},
        {"1 x\n", "header, field K: \"x\" is not an integer"},
        {"2 2\n0 5 0 1\n1 4 0 3\n", "record 2, field cause: 3 is not a cause in 1..2"},
        {"1 1\n5 5 0 1\n", "record 1, field rightTime: 5 is not greater than leftTime 5"},
        {"1 1\n5 5 -1 -1\n",
         "record 1, fields leftFlag and cause: both are negative, so the record has neither "
         "endpoint"},
    };
    const std::string in = Path("sample.txt"), other = Path("other.txt"), fresh = Path("new.txt");
    for (const auto& c : cases) {
        const std::string failure = "Constructing inFile(" + in + ")\n"
                                    "Reading sample data from inFile\n"
                                    "Destructing inFile\n"
                                    "tilmar: " + in + ": " + c.error + "\n";
        WriteFile(in, c.sample);
        WriteFile(other, "keep me\n");
        for (const std::string& out : {in, other, fresh}) {
            const ProgramResult r = RunTilmar({"-i", in, "-o", out});
            EXPECT_EQ(r.status, 1) << c.sample;
            EXPECT_EQ(r.err, failure) << c.sample;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(ReadFile(in), c.sample);
        EXPECT_EQ(ReadFile(other), "keep me\n");
        EXPECT_FALSE(std::filesystem::exists(fresh));

        const ProgramResult r = RunTilmar({}, c.sample);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Reading input from stdin\n"
                         "Reading sample data from inFile\n"
                         "tilmar: standard input: " + c.error + "\n");
    }
}

TEST_F(CommandLine, InputThatCannotBeRead)
{
    const std::string missing = Path("missing.txt"), out = Path("out.txt");
    ProgramResult r = RunTilmar({"-i", missing, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Constructing inFile(" + missing + ")\n"
                     "tilmar: " + missing + ": cannot open for reading: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    r = RunTilmar({"-i", fDir, "-o", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Constructing inFile(" + fDir + ")\n"
                     "Reading sample data from inFile\n"
                     "Destructing inFile\n"
                     "tilmar: " + fDir + ": header, field N: the input could not be read: "
                     "Is a directory\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CommandLine, OutputThatCannotBeOpened)
{
    const std::string out = Path("no-such-dir/out.txt");
    const ProgramResult r = RunTilmar({"-o", out}, kGoodSample);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Reading input from stdin\n"
                     "Reading sample data from inFile\n"
                     "Constructing outFile(" + out + ")\n"
                     "tilmar: " + out + ": cannot open for writing: No such file or directory\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
