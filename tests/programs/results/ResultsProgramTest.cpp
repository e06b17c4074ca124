/*
 * Runs the built tilmar-results as a separate process and checks its exit status, standard output,
 * standard error and the files it leaves. The samples are passed by name or on standard input, and
 * runs go through /bin/sh where a redirection, a file size limit or an environment variable is
 * needed. Tests that need files work in a TempDir of their own. The error tests pair arguments
 * with the expected message and compare standard error whole, so a change of wording in the
 * program must be made here too.
 */
#include "tests/programs/results/ResultsTestData.h"
#include "tilmar/Version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

const std::string kProgram = TILMAR_RESULTS_BINARY;

// stat follows symbolic links, so a link whose target is gone counts as absent, as does a path
// that cannot be reached.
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
    // -- ends the options and - names standard input, so this run must match the one without a
    // file name.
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
    // The ending alone chooses the format, whatever its case, as plot.PNG shows. The table still
    // goes to standard output in the same run.
    for (const char* name : {"plot.svg", "plot.PNG", "plot.pdf"}) {
        const ProgramResult result =
            RunProgram({kProgram, "--csv", "--plot=" + dir + "/" + name, "--title", "two causes"}, TablesExample());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.substr(0, 16), "cause,time,cif\r\n");
    }
    // The lengths are those of the fixed beginnings: 38 characters of XML declaration, the 8-byte
    // PNG signature and the 5 bytes of %PDF-.
    EXPECT_EQ(ReadFile(dir + "/plot.svg").substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(ReadFile(dir + "/plot.PNG").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(ReadFile(dir + "/plot.pdf").substr(0, 5), "%PDF-");
    // --svg keeps its meaning; - is standard output with --format.
    EXPECT_EQ(RunProgram({kProgram, "--svg", dir + "/old.svg", "--title=two causes"}, TablesExample()).status, 0);
    // Equal bytes need equal titles, so --title=VALUE and --title followed by the value must mean
    // the same.
    EXPECT_EQ(ReadFile(dir + "/old.svg"), ReadFile(dir + "/plot.svg"));
    const ProgramResult png = RunProgram({kProgram, "--plot", "-", "--format", "png"}, TablesExample());
    EXPECT_EQ(png.status, 0);
    EXPECT_EQ(png.out.substr(0, 4), "\x89PNG");
}

TEST(ResultsProgram, HelpAndVersionGoToStandardOutput)
{
    // --help wins over the --csv before it: the usage text comes instead of a table.
    const ProgramResult result = RunProgram({kProgram, "--csv", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, 40), "Usage: tilmar-results [OPTION]... [FILE]");
    EXPECT_EQ(result.err, "");
    const ProgramResult shortHelp = RunProgram({kProgram, "-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, result.out);
    const ProgramResult version = RunProgram({kProgram, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tilmar-results " TILMAR_VERSION_STRING "\n");
    // /dev/full can be opened, but a write to it fails with no space left. A short text may sit in
    // a buffer until it is flushed, so the failure has to be looked for there as well.
    const ProgramResult full = RunProgram({"/bin/sh", "-c", kProgram + " --help > /dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tilmar-results: standard output: the output could not be written in full: "
                        "No space left on device\n");
}

TEST(ResultsProgram, OptionErrors)
{
    // args follow the program name; message leaves out the prefix and the newline. --total alone
    // asks for nothing, as it only shapes a table or picture. --svg at the end lacks a value,
    // while --svg= has an empty one, and each has its own message. --width and --height must be
    // above 0 and at most 100, so 0 and nan fail. Control bytes in a file name are printed as \x0d
    // and \x01, which keeps the message on one line.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "nothing to do: give --csv, --plot FILE or --svg FILE (see --help)"},
        {{"--total"}, "nothing to do: give --csv, --plot FILE or --svg FILE (see --help)"},
        {{"--csv", "--title", "t"}, "--title needs --plot or --svg"},
        {{"--csv", "--no-total"}, "--no-total needs --plot or --svg"},
        {{"--svg"}, "option --svg needs a value (see --help)"},
        {{"--svg="}, "--svg needs a file name"},
        {{"--svg", "a.svg", "--svg", "b.svg"}, "option --svg is given twice (see --help)"},
        {{"--svg", "a.svg", "--plot", "b.png"}, "--plot and --svg both name the picture: give one of them"},
        {{"--plot", "a.gif"}, "cannot tell the picture's format from the name a.gif: end it with .svg, .png or "
                              ".pdf, or give --format"},
        {{"--plot", "-"}, "--plot - needs --format svg, png or pdf"},
        {{"--plot", "a", "--format", "jpeg"}, "option --format: \"jpeg\" is not svg, png or pdf (see --help)"},
        {{"--svg", "a", "--format", "png"}, "--svg draws an SVG picture: give --plot FILE for --format png"},
        {{"--csv", "--plot", "-", "--format", "svg"},
         "--csv and --plot - would both write to standard output: name a file for the picture"},
        {{"--plot", "a.png", "--width", "0"},
         "option --width: \"0\" is not a number above 0 and at most 100 (see --help)"},
        {{"--plot", "a.png", "--dpi", "9e9"},
         "option --dpi: \"9e9\" is not a number above 0 and at most 2400 (see --help)"},
        {{"--plot", "a.png", "--height", "nan"},
         "option --height: \"nan\" is not a number above 0 and at most 100 (see --help)"},
        {{"--plot", "a.png", "--total", "--no-total"}, "--total and --no-total say the opposite: give one of them"},
        {{"--csv=yes"}, "option --csv takes no value, found --csv=yes (see --help)"},
        {{"--csv", "-x"}, "unknown option -x (see --help)"},
        {{"--csv", "one", "two"}, "only one input file can be given, found two after one"},
        {{"--csv", "one", "t\rw\x01o"}, "only one input file can be given, found t\\x0dw\\x01o after one"},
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

TEST(ResultsProgram, BadInputWritesNothingAndLeavesAnEarlierFile)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string svg = dir + "/plot.svg";
    WriteFile(svg, "earlier");
    const std::string input = dir + "/cut.txt";
    const std::string text = TablesExample();
    // Cuts just before the last heading of cause 2, so cause 1's values are complete and the
    // reader meets the end where cause 2 should begin.
    WriteFile(input, text.substr(0, text.rfind("     solution{2}:")));
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } cases[] = {
        {{"--csv", "--svg", svg, input}, "",
         input + ": line 16: the output is cut short: it ends before \"     solution{2}:\""},
        {{"--csv", "--svg", svg}, "Reading input from stdin\n",
         "standard input: line 1: neither a tilmar output nor an estimate table: tilmar's output begins with "
         "\"K: \" and the number of causes, an estimate table with its header cause,left,right,mass,cif or "
         "group,cause,left,right,mass,cif, found \"Reading input from stdin\""},
        {{"--svg", svg}, "K: 1\r\nT: \r\n     1\r\ndistIndex{1}:\r\n\0\r\n"s,
         "standard input: line 5: in distIndex{1}: (line 1 of 1), \"\\x00\" is not a support position"},
        {{"--csv", dir + "/missing.txt"}, "", dir + "/missing.txt: cannot open for reading: No such file or directory"},
        {{"--csv", dir}, "", dir + ": cannot read: Is a directory"},
        {{"--csv", RESULTS_TEST_DATA "/estimate-table.csv"}, "", RESULTS_TEST_DATA "/estimate-table.csv: --csv reads tilmar's output, and this is an estimate table already"},
        {{"--svg", svg}, "cause,left,right,mass,cif\r\n", "standard input: line 1: the estimate is empty: the table "
                                                          "has a header and no atom"},
        {{"--svg", svg}, "cause,left,right,mass,cif\r\na,0,1,half,0.5\r\n",
         "standard input: line 2, column mass: \"half\" is not a finite number; write numbers as 0.25 or 1e-05"},
        {{"--svg", svg}, "K: 1\nT: \n     1\ndistIndex{1}:\n     0\n     solution{1}:",
         "standard input: the estimate has no atom: there is nothing to draw"},
        {{"--svg", svg, "--causes", "a,b,c"}, text, "standard input: --causes names 3 causes, the estimate has 2: "
                                                    "give one name for each, separated by commas"},
        {{"--svg", dir + "/no/such/dir.svg"}, text,
         dir + "/no/such/dir.svg: cannot create a file beside it: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kProgram};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult result = RunProgram(args, c.input);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tilmar-results: " + c.message + "\n");
        // The earlier file is shared by all cases, so it is checked after each run; a check after
        // the loop could not tell which case damaged it.
        EXPECT_EQ(ReadFile(svg), "earlier") << c.message;
    }
    // Standard input that is a directory says so, as a named one does.
    const ProgramResult fromDir = RunProgram({"/bin/sh", "-c", kProgram + " --csv < " + dir});
    EXPECT_EQ(fromDir.status, 1);
    EXPECT_EQ(fromDir.err, "tilmar-results: standard input: cannot read: Is a directory\n");
}

// A picture that would replace the estimate it is drawn from, by its name or
// through a link, is refused before anything is read.
TEST(ResultsProgram, ThePictureMayNotBeTheInput)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string input = dir + "/estimate.csv", link = dir + "/link.svg";
    // A copy is used, so a run that did overwrite its input would not harm the test data.
    WriteFile(input, ReadFile(RESULTS_TEST_DATA "/estimate-table.csv"));
    const std::string kept = ReadFile(input);
    // The link gives the same file a second name, so comparing the names as text would miss it.
    // The cases use it once as the picture and once as the input.
    symlink(input.c_str(), link.c_str());
    const std::string refusal = ": the output would replace the data it is made from; give it another name\n";
    // In the last case other.csv is never created, yet the message is about --summary, so the
    // names are checked before a missing input is reported.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--plot", input, "--format", "svg", input},
         "--plot " + input + " names the same file as the input " + input + refusal},
        {{"--svg", link, input}, "--svg " + link + " names the same file as the input " + input + refusal},
        {{"--svg", input, link}, "--svg " + input + " names the same file as the input " + link + refusal},
        {{"--svg", input, "--summary", input, dir + "/other.csv"},
         "--svg " + input + " names the same file as --summary " + input + refusal},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kProgram};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult result = RunProgram(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tilmar-results: " + c.err);
        EXPECT_EQ(ReadFile(input), kept);
    }
    // The program gets an open descriptor here and no input name, so the match has to be found
    // from the file itself.
    const ProgramResult fromStdin = RunProgram({"/bin/sh", "-c", kProgram + " --svg " + input + " < " + input});
    EXPECT_EQ(fromStdin.status, 1);
    EXPECT_EQ(fromStdin.err, "tilmar-results: --svg " + input + " names the same file as standard input" + refusal);
    EXPECT_EQ(ReadFile(input), kept);
}

// Under a file size limit the picture is not written, with the reason, and
// no temporary is left.
TEST(ResultsProgram, AFileSizeLimitIsAFailedWrite)
{
    const TempDir temp;
    const std::string svg = temp.Path() + "/plot.svg";
    WriteFile(svg, "earlier");
    // The limit is set in the shell and inherited by the program. A write past it raises SIGXFSZ,
    // which by default ends the process, so status 1 with a message needs that signal ignored or
    // handled; the write then fails with File too large.
    const ProgramResult result = RunProgram({"/bin/sh", "-c", "ulimit -f 1; " + kProgram + " --svg " + svg + " " +
                                                                  RESULTS_TEST_DATA "/estimate-table.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tilmar-results: " + svg + ": the output could not be written in full: File too large\n");
    EXPECT_EQ(ReadFile(svg), "earlier");
    EXPECT_EQ(FileNames(temp.Path()), std::vector<std::string>{"plot.svg"});
}

// The table goes out whole before the picture is written; a table that
// cannot be written leaves no picture.
TEST(ResultsProgram, PictureOnlyAfterTheWholeTable)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string input = dir + "/out.txt";
    WriteFile(input, TablesExample());
    // Only the table goes to the full device. Nothing hinders writing p.png, so its absence shows
    // the order.
    const ProgramResult full =
        RunProgram({"/bin/sh", "-c", kProgram + " --csv --plot " + dir + "/p.png " + input + " > /dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tilmar-results: standard output: the output could not be written in full: "
                        "No space left on device\n");
    EXPECT_FALSE(Exists(dir + "/p.png"));
    // Here the picture itself meets the full device. The name /dev/full has no ending to choose a
    // format by, so --format is needed.
    const ProgramResult device = RunProgram({kProgram, "--plot", "/dev/full", "--format", "pdf", input});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "tilmar-results: /dev/full: the output could not be written in full: "
                          "No space left on device\n");
}

TEST(ResultsProgram, WarnsOfATotalAbove1)
{
    // Both causes have their one atom at time 1, with 0.6 and 0.5, so the total is 1.1. This is
    // only a warning: the status stays 0.
    const std::string text = "K: 2\nT: \n     1\ndistIndex{1}:\n     1\ndistIndex{2}:\n     1\n"
                             "     solution{1}:           0.6\n     solution{2}:           0.5\n";
    const ProgramResult result = RunProgram({kProgram, "--csv"}, text);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tilmar-results: warning: standard input: the total of the causes is 1.1 at time 1, "
                          "above 1; tilmar-exact gives the certified estimate\n");
}

TEST(ResultsProgram, MissingFontIsAMessage)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    // A configuration without font directories makes fontconfig find no font, even where DejaVu
    // Sans is installed. FONTCONFIG_FILE is set in the command line, so it holds for that run
    // alone.
    WriteFile(dir + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    const ProgramResult result = RunProgram(
        {"/bin/sh", "-c", "FONTCONFIG_FILE=" + dir + "/fonts.conf " + kProgram + " --plot " + dir + "/p.png " +
                              RESULTS_TEST_DATA "/estimate-table.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tilmar-results: " + dir + "/p.png: the font DejaVu Sans is not installed "
                          "(Debian's package fonts-dejavu-core has it)\n");
    EXPECT_FALSE(Exists(dir + "/p.png"));
}
