// The front end's outcomes on the built program: arguments in; exit status,
// standard error and standard output out, compared whole.

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The header gives N = 3 records and K = 2 causes. Each record is leftTime, rightTime, leftFlag,
// cause, and a negative flag or cause marks an absent endpoint. So the first record has only the
// right endpoint 5, the second the interval 4 to 11, the third only the left endpoint 6.
const std::string kGoodSample = "3 2\n0 5 -1 1\n4 11 0 2\n6 0 0 -1\n";

// What a run writes after the front end's progress lines, on standard error
// and on its output. The run sequence is not wired in yet: nothing.
const std::string kRunSequenceProgress = "";
const std::string kRunOutput = "";

// The progress lines of a run on a good sample; `input` and `output` are the
// -i and -o names, empty for standard input and standard output.
std::string RunProgress(const std::string& input, const std::string& output)
{
    // Only a named input gets Constructing and Destructing lines; standard input has neither.
    std::string lines = input.empty() ? "Reading input from stdin\n"
                                      : "Constructing inFile(" + input + ")\n";
    lines += "Reading sample data from inFile\n";
    // The input is closed before the output line appears. This order is what lets one file serve
    // as both input and output.
    if (!input.empty())
        lines += "Destructing inFile\n";
    lines += output.empty() ? "Writing output to stdout\n" : "Constructing outFile(" + output + ")\n";
    return lines + kRunSequenceProgress;
}

// The tests compare this text whole, so a new option or a changed word in the program's help must
// be entered here as well.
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

// Takes the arguments by value because the program's own path has to go in front of them. `input`
// is what the program finds on its standard input, nothing by default.
ProgramResult RunTilmar(std::vector<std::string> args, const std::string& input = "")
{
    args.insert(args.begin(), TILMAR_BINARY);
    return RunProgram(args, input);
}

// Gives each test a directory of its own, removed with all its contents afterwards, so files left
// by one test cannot change the result of another.
class CommandLine : public testing::Test {
protected:
    void SetUp() override { fDir = MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(fDir); }
    // Only joins the names and creates nothing, so a test can also use it to name a file that must
    // not exist.
    std::string Path(const std::string& name) const { return fDir + "/" + name; }

    std::string fDir;
};

TEST(CommandLineHelp, OnlyTheHelpWhereverHStands)
{
    // The letter right after the dash decides: -help and -hf both count as -h. The third list
    // names files that cannot be opened, and as the help is all that appears, neither was tried.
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
        // The help goes to standard error, so standard output stays empty even in this successful
        // run.
        EXPECT_EQ(r.err, kHelp) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
}

TEST(CommandLineErrors, MessageHintAndStatusOne)
{
    // An argument error wins over -h on either side of it, as the first and sixth cases show. With
    // several errors the first one is reported: x, not the later -q. An option takes a single
    // word, so b.txt after -i a.txt stands alone and is refused.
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
        // A good sample waits on standard input, so the failure can come only from the arguments.
        const ProgramResult r = RunTilmar(c.args, kGoodSample);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

TEST(CommandLineRun, StandardInputAndOutput)
{
    // Settings in every spelling; none of them stops the run. -fh is -f
    // alone, -a takes the word -f as its (numberless) argument, -: is ignored.
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {"-fh"}, {"-a", "-f"}, {"-a0.01", "-n", "12abc", "-f"}, {"-n", "abc", "-:"},
        {"-a", "0.5e-3", "-n7"},
    };
    for (const auto& args : argumentLists) {
        const ProgramResult r = RunTilmar(args, kGoodSample);
        // The whole list labels a failure, because the first list is empty and has no args[0].
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.err, RunProgress("", "")) << testing::PrintToString(args);
        EXPECT_EQ(r.out, kRunOutput) << testing::PrintToString(args);
    }
}

TEST_F(CommandLine, FilesInAndOut)
{
    const std::string in = Path("sample.txt"), out = Path("solution.txt");
    WriteFile(in, kGoodSample);
    // Old content shows whether the output file is really replaced and not left alone or appended
    // to.
    WriteFile(out, "old content\n");

    ProgramResult r = RunTilmar({"-i", in, "-o", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, RunProgress(in, out));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(out), kRunOutput);

    // The last -i counts; the first name is never opened.
    r = RunTilmar({"-i", Path("missing.txt"), "-i" + in});
    EXPECT_EQ(r.status, 0);
    // The second name is attached to its option, as -iFILE. Had missing.txt been opened, its own
    // Constructing line would stand here too.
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
    // Each sample breaks one rule of the format, and the message names the record, counted from 1,
    // and the field. The last sample also has equal times, but with both endpoints absent the
    // flags are what is reported.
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
        // One text serves all three outputs below, since a run that fails on its sample writes no
        // Constructing outFile line. The input is closed before the error is printed.
        const std::string failure = "Constructing inFile(" + in + ")\n"
                                    "Reading sample data from inFile\n"
                                    "Destructing inFile\n"
                                    "tilmar: " + in + ": " + c.error + "\n";
        WriteFile(in, c.sample);
        WriteFile(other, "keep me\n");
        // The output is in turn the input itself, another existing file and a file that does not
        // exist yet. The checks after the loop then show that all three are as they were.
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
        // Without a file name the message says "standard input" in its place.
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
    // The Constructing line is written before the open is tried. As the open fails, neither the
    // Reading nor the Destructing line follows.
    EXPECT_EQ(r.err, "Constructing inFile(" + missing + ")\n"
                     "tilmar: " + missing + ": cannot open for reading: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    // A directory can be opened for reading, and only the first read fails. The error therefore
    // names the first field, N, and the Reading and Destructing lines do appear.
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
    // The directory is missing, so the file cannot be created.
    const std::string out = Path("no-such-dir/out.txt");
    const ProgramResult r = RunTilmar({"-o", out}, kGoodSample);
    EXPECT_EQ(r.status, 1);
    // The sample is read in full before the output is tried, so the reading lines come before the
    // failure.
    EXPECT_EQ(r.err, "Reading input from stdin\n"
                     "Reading sample data from inFile\n"
                     "Constructing outFile(" + out + ")\n"
                     "tilmar: " + out + ": cannot open for writing: No such file or directory\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
