// The command line of the built program: help, option errors and good runs
// with files and the standard streams; exit status, standard error and
// standard output compared whole. Bad input and unusable files are in the
// bad-input catalogue.

#include "tilmar/Version.h"
#include "tests/support/ProgressTexts.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// What a run on kGoodSample writes on its output at the defaults.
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

const std::string kHelp =
    "TILMAR " TILMAR_VERSION_STRING " - nonparametric maximum-likelihood cumulative incidence from interval-censored data\n"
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

// An option error stops the run before anything is read or opened: the
// output file is left as it was and nothing is created.
TEST_F(CommandLine, ErrorsGiveMessageHintAndStatusOne)
{
    const std::string in = Path("in.txt"), out = Path("out.txt");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-x", "-h"}, "Unknown option x encountered\n" + kHint},
        {{"-o", out, "-x", "-i", in}, "Unknown option x encountered\n" + kHint},
        {{"--"}, "Unknown option - encountered\n" + kHint},
        {{"-o", out, "--"}, "Unknown option - encountered\n" + kHint},
        {{"-f", "-i"}, "Option i must be followed by an argument\n" + kHint},
        {{"-o", out, "-i"}, "Option i must be followed by an argument\n" + kHint},
        {{"-i", in, "-o"}, "Option o must be followed by an argument\n" + kHint},
        {{"-o", out, "-a"}, "Option a must be followed by an argument\n" + kHint},
        {{"sample.txt"}, "The option sample.txt is not a valid option\n" + kHint},
        {{"-o", out, in}, "The option " + in + " is not a valid option\n" + kHint},
        {{"-"}, "The option - is not a valid option\n" + kHint},
        {{"-o", out, "-", "-i", in}, "The option - is not a valid option\n" + kHint},
        {{"-h", "word"}, "The option word is not a valid option\n" + kHint},
        {{"-h", "-o", out, "word"}, "The option word is not a valid option\n" + kHint},
        {{"-f", "x", "-q"}, "The option x is not a valid option\n" + kHint},
        {{"-i", "a.txt", "b.txt", "-h"}, "The option b.txt is not a valid option\n" + kHint},
    };
    const std::string kept = "an earlier solution\n";
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(c.args);
        WriteFile(in, kGoodSample);
        WriteFile(out, kept);
        const ProgramResult r = RunTilmar(c.args, kGoodSample);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(ReadFile(out), kept) << what;
        EXPECT_EQ(ReadFile(in), kGoodSample) << what;
        EXPECT_EQ(FileNames(fDir), (std::vector<std::string>{"in.txt", "out.txt"})) << what;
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

    // An output that is the input, by its name, through a link, or as the
    // file on standard input, is refused before anything is read.
    const std::string sample = ReadFile(in);
    std::filesystem::create_symlink(in, Path("link.txt"));
    const std::string refusal = ": the output would replace the data it is made from; give it another name\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-i", in, "-o", in}, "tilmar: -o " + in + " names the same file as -i " + in + refusal},
        {{"-i", in, "-o", Path("link.txt")},
         "tilmar: -o " + Path("link.txt") + " names the same file as -i " + in + refusal},
        {{"-i", Path("link.txt"), "-o", in},
         "tilmar: -o " + in + " names the same file as -i " + Path("link.txt") + refusal},
    };
    for (const Case& c : cases) {
        r = RunTilmar(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(in), sample);
    }
    r = RunProgram({"/bin/sh", "-c", std::string(TILMAR_BINARY) + " -o " + in + " < " + in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tilmar: -o " + in + " names the same file as standard input" + refusal);
    EXPECT_EQ(ReadFile(in), sample);
}

} // namespace
