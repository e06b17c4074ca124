#include "tests/programs/results/ResultsTestData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string kProgram = TILMAR_RESULTS_BINARY;

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

TEST(ResultsProgram, ReadsAFileOrStandardInput)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string input = dir + "/out.txt";
    WriteFile(input, TablesExampleFull());
    const ProgramResult fromFile = RunProgram({kProgram, "--csv", input});
    const ProgramResult fromStdin = RunProgram({kProgram, "--csv"}, TablesExampleFull());
    const ProgramResult fromDash = RunProgram({kProgram, "--csv", "--", "-"}, TablesExampleFull());
    for (const ProgramResult* result : {&fromFile, &fromStdin, &fromDash}) {
        EXPECT_EQ(result->status, 0);
        EXPECT_EQ(result->err, "");
        EXPECT_EQ(result->out, "cause,time,cif\r\n1,0.5,6.10352e-005\r\n1,1.25,0.6\r\n2,1.25,0.2\r\n2,3,0.4\r\n");
    }
    const ProgramResult total = RunProgram({kProgram, "--total", "--csv", input});
    EXPECT_EQ(total.status, 0);
    EXPECT_EQ(total.out.substr(0, 24), "time,cif_1,cif_2,total\r\n");
}

TEST(ResultsProgram, TableAndPictureTogether)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const ProgramResult result =
        RunProgram({kProgram, "--csv", "--svg=" + dir + "/plot.svg", "--title", "two causes"}, TablesExample());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, 16), "cause,time,cif\r\n");
    const std::string svg = ReadFile(dir + "/plot.svg");
    EXPECT_EQ(svg.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_NE(svg.find(">two causes</text>"), std::string::npos);
}

TEST(ResultsProgram, HelpGoesToStandardOutput)
{
    const ProgramResult result = RunProgram({kProgram, "--csv", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, 40), "Usage: tilmar-results [OPTION]... [FILE]");
    EXPECT_EQ(result.err, "");
}

TEST(ResultsProgram, OptionErrors)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "nothing to do: give --csv or --svg FILE (see --help)"},
        {{"--total"}, "--total needs --csv"},
        {{"--csv", "--title", "t"}, "--title needs --svg"},
        {{"--svg"}, "option --svg needs a value"},
        {{"--svg="}, "--svg needs a file name"},
        {{"--svg", "a.svg", "--svg", "b.svg"}, "option --svg is given twice"},
        {{"--csv=yes"}, "option --csv takes no value"},
        {{"--csv", "-x"}, "unknown option -x (see --help)"},
        {{"--csv", "one", "two"}, "only one input file can be given, found two after one"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kProgram};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult result = RunProgram(args);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, std::string("tilmar-results: ") + c.message + "\n");
    }
}

TEST(ResultsProgram, BadInputWritesNothing)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string svg = dir + "/plot.svg";
    const std::string input = dir + "/cut.txt";
    const std::string text = TablesExample();
    WriteFile(input, text.substr(0, text.rfind("     solution{2}:")));
    ProgramResult result = RunProgram({kProgram, "--csv", "--svg", svg, input});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tilmar-results: " + input +
                              ", line 16: the output is cut short: it ends before \"     solution{2}:\"\n");
    EXPECT_FALSE(Exists(svg));

    result = RunProgram({kProgram, "--csv"}, "Reading input from stdin\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tilmar-results: standard input, line 1: not a tilmar output: it should begin with "
                          "\"K: \" and the number of causes, found \"Reading input from stdin\"\n");

    result = RunProgram({kProgram, "--csv", dir + "/missing.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tilmar-results: cannot open " + dir + "/missing.txt: No such file or directory\n");

    result = RunProgram({kProgram, "--svg", dir + "/no/such/dir.svg"}, text);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tilmar-results: cannot create " + dir + "/no/such/dir.svg: No such file or directory\n");
}
