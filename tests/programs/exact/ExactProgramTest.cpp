// tilmar-exact as a user runs it: arguments and input in; exit status,
// standard error and standard output out.

#include "tests/support/RunProgram.h"
#include "tilmar/Version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// K = 2: (0.5, 1.25] of cause 1 twice, cause 2 by 3, event-free at 1.25
// twice. The likelihood is p1^2 p2^3 over the two atoms (0.5, 1.25] of
// cause 1 and (1.25, 3] of cause 2, so the maximum has masses 0.4 and 0.6.
const std::string kSample = "5 2\n0.5 1.25 0 1\n0 3 -1 2\n1.25 0 0 -1\n0.5 1.25 0 1\n1.25 0 0 -1\n";
// The listing that --tables gives for kSample, compared byte for byte, so its column widths are
// part of the expectation. The exponents 2 and 3 of the likelihood sum to 5, which puts the
// maximum at 2/5 = 0.4 for cause 1 and 3/5 = 0.6 for cause 2.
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

// The same estimate in the default CSV form, whose rows end in CR LF. The cif column adds up the
// mass within one cause, not across causes: cause 2 shows 0.6 here, not 1.
const std::string kEstimate =
    "cause,left,right,mass,cif\r\n"
    "1,0.5,1.25,0.4,0.4\r\n"
    "2,1.25,3,0.6,0.6\r\n";

// Ends the message of a bad option or a clash of file names. Errors in the data or in opening and
// writing files come without it, and the expected strings below keep the two kinds apart.
const std::string kHint = "Type tilmar-exact --help to get help on usage\n";

// Takes the arguments by value, so that the program's path can go in front as the first word of
// the command while the caller's list, often a row of a case table, stays as it was.
ProgramResult RunExact(std::vector<std::string> args, const std::string& input = "")
{
    args.insert(args.begin(), TILMAR_EXACT_BINARY);
    return RunProgram(args, input);
}

// Splits at '\n' and drops it. A '\r' before it stays on the line, which the test of the large
// table relies on to check the CR LF endings, and a newline that ends the text adds no empty last
// line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// GoogleTest builds a new fixture object for each test, so every test starts with a TempDir of its
// own, and those that count directory entries see just what they and their runs have put there.
class ExactProgram : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return fDir + "/" + name; }

    TempDir fTemp;
    // Must stay declared after fTemp: members are initialised in the order of their declaration,
    // and this one reads the path from fTemp.
    const std::string fDir = fTemp.Path();
};

} // namespace

TEST_F(ExactProgram, EstimateTableOrTablesReportAndListing)
{
    // With no file named, the sample is read from standard input. With -q a good run leaves
    // standard error empty, and the estimate goes to standard output for want of an -o.
    ProgramResult r = RunExact({"-q"}, kSample);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(kEstimate, r.out);

    WriteFile(Path("in.txt"), kSample);
    // The input is named as a plain argument and the listing goes to a file, so standard output
    // must stay empty.
    r = RunExact({Path("in.txt"), "-o", Path("out.csv"), "--tables"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kOutput, ReadFile(Path("out.csv")));

    // The same sample as a table, with the causes named: the names travel.
    WriteFile(Path("in.csv"), "left,right,cause\n0.5,1.25,relapse\nNA,3,death\n1.25,NA,NA\n"
                              "0.5,1.25,relapse\n1.25,,\n");
    r = RunExact({"-q", Path("in.csv"), "--summary", Path("summary.json")});
    EXPECT_EQ(0, r.status) << r.err;
    // Labels are listed in sorted order, not in order of appearance: the table names relapse
    // first, yet death leads. The masses are those of kSample, with relapse in the place of cause
    // 1 and death in that of cause 2.
    EXPECT_EQ("cause,left,right,mass,cif\r\n"
              "death,1.25,3,0.6,0.6\r\n"
              "relapse,0.5,1.25,0.4,0.4\r\n",
              r.out);
    // The log-likelihood can be checked by hand: 2 ln 0.4 + 3 ln 0.6 = -1.832581 - 1.532477 =
    // -3.365058. The five records fall into 3 classes because two pairs of them are equal, and the
    // grid is the three times 0.5, 1.25 and 3. The gap, the iteration count and the last digits
    // are left open, since they depend on the path of the solver and on rounding.
    const std::regex summary("\\{\"fits\": \\[\n  \\{\"group\": null, \"records\": 5, \"weight\": 5, "
                             "\"causes\": \\[\"death\", \"relapse\"\\], \"classes\": 3, \"grid\": 3, \"last_time\": 3, "
                             "\"log_likelihood\": -3\\.365058335046[0-9]*, \"certified_gap\": [-+.e0-9]+, "
                             "\"iterations\": [0-9]+, \"outcome\": \"converged\", "
                             "\"mass_after_last_time\": 0\\}\n\\],\n\"gap_tolerance\": 1e-10, \"gap_measure\": "
                             "\"converged when certified_gap <= gap_tolerance \\* max\\(weight, "
                             "\\|log_likelihood\\|\\)\"\\}\n");
    EXPECT_TRUE(std::regex_match(ReadFile(Path("summary.json")), summary)) << ReadFile(Path("summary.json"));
}

TEST_F(ExactProgram, SameOutputAsTilmarRunToConvergence)
{
    // Where the estimate is unique on the support, tilmar run to a tight
    // accuracy lists the same six digits.
    for (const char* example : {"breast-cosmesis.txt", "mixed-case-3causes.txt"}) {
        const std::string input = std::string(TILMAR_SOURCE_DIR) + "/examples/" + example;
        ProgramResult exact = RunExact({"--tables", "-i", input});
        // The tolerance is tight and the iteration limit high so that the run ends by converging.
        // An estimate stopped early could differ from the exact one within the digits that are
        // printed.
        ProgramResult tilmar = RunProgram({TILMAR_BINARY, "-a", "1e-10", "-n", "1000000", "-i", input});
        ASSERT_EQ(0, exact.status) << example;
        ASSERT_EQ(0, tilmar.status) << example;
        // Makes sure that tilmar stopped because it had converged. Without this check a run that
        // met its iteration limit would show up below as a puzzling difference in the output.
        ASSERT_NE(std::string::npos, tilmar.err.find("FenchelOptimality succeeded")) << example;
        EXPECT_EQ(tilmar.out, exact.out) << example;
    }
}

TEST_F(ExactProgram, ProgressLinesAndSummary)
{
    ProgramResult r = RunExact({"-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> lines = Lines(r.err);
    // At least one progress line and the summary line. The check also keeps lines.size() - 2 below
    // from wrapping round, as the size is unsigned.
    ASSERT_GE(lines.size(), 2u);
    const std::regex iteration("Iteration [0-9]+; support [0-9]+; certified gap [-+.e0-9]+");
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], iteration)) << lines[i];
        // The lines count up from 0 without a gap. The semicolon belongs to the text looked for,
        // since "Iteration 1" alone would also match the start of "Iteration 10;".
        EXPECT_EQ(0u, lines[i].find("Iteration " + std::to_string(i) + ";")) << lines[i];
    }
    // Iterations 0 to m give m + 1 lines and the summary one more, so m is the number of lines
    // less 2. The last digit of the log-likelihood is left open in the pattern below, the count of
    // iterations is not.
    const std::string iterations = std::to_string(lines.size() - 2);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("Log-likelihood -136\\.98811598283[0-9]; certified gap "
                                                          "[-+.e0-9]+; iterations " + iterations)))
        << lines.back();
}

TEST_F(ExactProgram, IterationLimitEndsWithStatusTwoAndStillListsTheEstimate)
{
    ProgramResult r = RunExact({"-n", "1", "-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    EXPECT_EQ(2, r.status);
    std::vector<std::string> lines = Lines(r.err);
    // The lines for iterations 0 and 1, the summary, and then the message that explains status 2.
    ASSERT_EQ(4u, lines.size()) << r.err;
    EXPECT_EQ(0u, lines[2].find("Log-likelihood ")) << lines[2];
    EXPECT_NE(std::string::npos, lines[2].find("; iterations 1"));
    EXPECT_EQ("tilmar-exact: the iteration limit of 1 ended the run before the certified gap met the tolerance "
              "(certified gap 24.2746, tolerance 1e-10)",
              lines[3]);
    EXPECT_EQ(0u, r.out.find("cause,left,right,mass,cif\r\n"));

    // A looser gap takes fewer iterations than the default.
    ProgramResult loose = RunExact({"-a", "1e-3", "-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    ProgramResult tight = RunExact({"-i", std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt"});
    EXPECT_EQ(0, loose.status);
    // Each iteration writes one progress line, so comparing the numbers of lines compares the
    // numbers of iterations.
    EXPECT_LT(Lines(loose.err).size(), Lines(tight.err).size());
}

TEST_F(ExactProgram, HelpVersionAndOptionErrors)
{
    for (const char* help : {"-h", "--help"}) {
        // The -a before the help option must not show in the text: the help still gives 1e-10 as
        // the default, not the 1e-6 just set. Help goes to standard output with status 0, as it
        // was asked for.
        ProgramResult r = RunExact({"-a", "1e-6", help});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0u, r.out.find("Usage: tilmar-exact [OPTIONS] [FILE]\n"));
        EXPECT_NE(std::string::npos, r.out.find("left = right    an event of the cause at exactly that time"));
        // The options' lines, from the table, with the defaults the settings start with.
        EXPECT_NE(std::string::npos,
                  r.out.find("\nSolve:\n"
                             "  -a, --gap GAP  stop when the certified gap to the maximum is at most\n"
                             "                 GAP * max(W, |log-likelihood|), W the total weight (default\n"
                             "                 1e-10; 0: as far as double precision goes)\n"
                             "  -n, --iterations ITERS\n"
                             "                 at most ITERS Newton iterations (default 1000);\n"));
    }
    ProgramResult r = RunExact({"--version"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("tilmar-exact " TILMAR_VERSION_STRING "\n", r.out);
    // Each write to /dev/full fails with "no space left", and the shell is there to make the
    // redirection. Buffered output may meet the failure only when it is flushed, so the program
    // has to check the stream after the last of the text.
    r = RunProgram({"/bin/sh", "-c", std::string(TILMAR_EXACT_BINARY) + " --help > /dev/full"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: standard output: the help could not be written in full\n", r.err);

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // An unknown option or one without its value is named as it was typed, while a bad value is
    // reported under the long name, so -a x speaks of --gap. The cause count 4294967297 is 2^32 +
    // 1: cut down to 32 bits it would become 1 and pass, so the limit has to be checked on the
    // full number.
    const Case cases[] = {
        {{"-f"}, "tilmar-exact: unknown option -f\n" + kHint},
        {{"-i"}, "tilmar-exact: option -i needs a value\n" + kHint},
        {{"-q=1"}, "tilmar-exact: option -q takes no value, found -q=1\n" + kHint},
        {{"--quiet=yes"}, "tilmar-exact: option --quiet takes no value, found --quiet=yes\n" + kHint},
        {{"-a", "x"}, "tilmar-exact: option --gap: \"x\" is not a number >= 0\n" + kHint},
        {{"-n", "-3"}, "tilmar-exact: option --iterations: \"-3\" is not a whole number >= 0\n" + kHint},
        {{"--causes", "99999999"}, "tilmar-exact: option --causes: 99999999 is above the limit of 1000000 causes\n" +
                                     kHint},
        {{"--causes", "4294967297"},
         "tilmar-exact: option --causes: 4294967297 is above the limit of 1000000 causes\n" + kHint},
        {{"--causes", "0"}, "tilmar-exact: option --causes: \"0\" is not a whole number >= 1\n" + kHint},
        {{"--format", "xls"}, "tilmar-exact: option --format: \"xls\" is not text, csv or tsv\n" + kHint},
        {{"--level", "0.5x"}, "tilmar-exact: option --level: \"0.5x\" is not a level strictly between 0 and 1 (0.95 "
                              "asks for 95% intervals)\n" + kHint},
        {{"a.txt", "b.txt"}, "tilmar-exact: only one input can be given, found b.txt after a.txt\n" + kHint},
        {{"--tables", "--group", "arm"},
         "tilmar-exact: --tables writes the tables of one sample; it does not go with --group\n" + kHint},
    };
    for (const Case& c : cases) {
        // The input is a good sample, so a run that overlooked the bad argument would print an
        // estimate, and the check for empty standard output would catch it.
        r = RunExact(c.args, kSample);
        EXPECT_EQ(1, r.status) << c.args[0];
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
    // Records are counted from 1, and each is four numbers: leftTime, rightTime, a third number
    // and the cause. That is why one record too many is reported as 4 more numbers. In the second
    // case N is 0, so the numbers that follow are reported rather than the empty sample, which is
    // the message of the third case.
    const Case cases[] = {
        {"2 1\n1 2 0 1\n4 3 0 1\n", "record 2, field rightTime: 3 is below leftTime 4 (equal times are an "
                                     "exact event time)"},
        {"0 4 -1 1\n", "record 1: the header promises N = 0 records, but 2 more numbers follow the last of "
                       "them (0 records and 2 numbers); the first line holds N and K, then come N records"},
        {"0 2\n", "header, field N: the sample has 0 records, so there is nothing to estimate"},
        {"1 1\n1 2 0 1\n3 4 0 1\n", "record 2: the header promises N = 1 records, but 4 more numbers follow"},
        {"2 1\n1 2 0 1\n", "record 2, field leftTime: the input ends before this number"},
        {"1 1\n0 2 -1 2\n", "record 1, field cause"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in.txt"), c.input);
        // Written anew in every round, so that each case shows for itself that a failed run leaves
        // an existing output untouched.
        WriteFile(Path("out.txt"), "keep me\n");
        ProgramResult r = RunExact({"-i", Path("in.txt"), "-o", Path("out.txt")});
        EXPECT_EQ(1, r.status) << c.input;
        // Compares only the start of the message, so a case may give just the part that matters,
        // as the last one does with "record 1, field cause".
        EXPECT_EQ(0u, r.err.find("tilmar-exact: " + Path("in.txt") + ": " + c.message)) << r.err;
        EXPECT_EQ("keep me\n", ReadFile(Path("out.txt")));
        EXPECT_EQ("", r.out);
    }
    // The same file as input and output: refused, and kept.
    WriteFile(Path("same.txt"), "1 1\n5 4 0 1\n");
    ProgramResult r = RunExact({"-i", Path("same.txt"), "-o", Path("same.txt")});
    EXPECT_EQ(1, r.status);
    // The contents are compared as well as the status, because opening the output for writing in
    // the usual way would already have emptied the input.
    EXPECT_EQ("1 1\n5 4 0 1\n", ReadFile(Path("same.txt")));

    r = RunExact({"-i", Path("missing.txt")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: " + Path("missing.txt") + ": cannot open for reading: No such file or directory\n", r.err);

    // An output that cannot be made is found before the solve.
    r = RunExact({"-o", Path("no-dir/out.txt")}, kSample);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: " + Path("no-dir/out.txt") + ": cannot create a file beside it: No such file or "
              "directory\n", r.err);
}

TEST_F(ExactProgram, OutputsAreWholeOrAbsent)
{
    WriteFile(Path("in.txt"), kSample);
    WriteFile(Path("out.csv"), "keep me\n");
    // The summary cannot be written: the estimate is not put in place either.
    ProgramResult r = RunExact({"-q", Path("in.txt"), "-o", Path("out.csv"), "--summary", "/dev/full"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: /dev/full: the output could not be written in full: No space left on device\n", r.err);
    EXPECT_EQ("keep me\n", ReadFile(Path("out.csv")));
    // The second value only repeats -q, which leaves the default CSV output. The two rounds thus
    // send both forms of output, the listing and the CSV table, to a device that takes no byte.
    for (const char* tables : {"--tables", "-q"}) {
        r = RunExact({"-q", tables, Path("in.txt"), "-o", "/dev/full"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("tilmar-exact: /dev/full: the output could not be written in full: No space left on device\n",
                  r.err);
    }
    // Nothing is left beside the files.
    EXPECT_EQ(2u, std::distance(std::filesystem::directory_iterator(fDir), {}));
    // A good run replaces the file whole and keeps its mode.
    std::filesystem::permissions(Path("out.csv"), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
    r = RunExact({"-q", Path("in.txt"), "-o", Path("out.csv")});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kEstimate, ReadFile(Path("out.csv")));
    // The output is put in place as a new file, which would have a mode of its own, so the mode of
    // the file it replaces has to be carried over. Read and write for the owner alone differs from
    // what the usual umask gives, so a mode that was not carried over would show.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(Path("out.csv")).permissions());
}

namespace {

// Gives the number as text, from the first fit of the summary. When there is none it returns
// "none", on which std::stod in the caller throws, so a summary without the field fails the test
// instead of being read as 0.
std::string LogLikelihoodOf(const std::string& summary)
{
    std::smatch match;
    if (!std::regex_search(summary, match, std::regex("\"log_likelihood\": ([-+.e0-9]+)")))
        return "none";
    return match[1];
}

} // namespace

TEST_F(ExactProgram, TextAndTableFormsOfEveryExampleGiveTheSameEstimate)
{
    for (const char* example : {"breast-cosmesis", "current-status-2causes", "mixed-case-3causes"}) {
        const std::string base = std::string(TILMAR_SOURCE_DIR) + "/examples/" + example;
        ProgramResult text = RunExact({"-q", base + ".txt", "--summary", Path("text.json")});
        ProgramResult table = RunExact({"-q", base + ".csv", "--summary", Path("table.json")});
        ASSERT_EQ(0, text.status) << text.err;
        ASSERT_EQ(0, table.status) << table.err;
        const double a = std::stod(LogLikelihoodOf(ReadFile(Path("text.json"))));
        const double b = std::stod(LogLikelihoodOf(ReadFile(Path("table.json"))));
        // A relative bound, as the two forms may hand the solver their records differently and
        // rounding then differs in the last digits: at a log-likelihood near -137 it allows about
        // 1.4e-7. The printed estimates below must still agree to the byte.
        EXPECT_NEAR(a, b, 1e-9 * std::fabs(a)) << example;
        EXPECT_EQ(text.out, table.out) << example;
    }
}

TEST_F(ExactProgram, GroupsAndWeightsOfATable)
{
    // Two arms in one file: each is estimated as if alone.
    const std::string armA = "1,3,1\n2,4,2\n0,2,1\n3,NA,NA\n1,2,2\n";
    const std::string armB = "NA,5,1\n2,3,2\n4,NA,NA\n4,6,1\n";
    // Puts the arm before every row as a new first field. The name is pasted in as it stands, so
    // one that holds a comma must come already quoted, as "B, late" does.
    auto prefixed = [](const std::string& rows, const std::string& arm) {
        std::string out;
        size_t start = 0;
        while (start < rows.size()) {
            const size_t end = rows.find('\n', start);
            out += arm + "," + rows.substr(start, end - start) + "\n";
            start = end + 1;
        }
        return out;
    };
    WriteFile(Path("both.csv"), "arm,left,right,cause\n" + prefixed(armA, "A") + prefixed(armB, "\"B, late\""));
    WriteFile(Path("a.csv"), "left,right,cause\n" + armA);
    WriteFile(Path("b.csv"), "left,right,cause\n" + armB);
    // The cause count is given in all three runs, so that the joint run and the two single ones
    // solve the same problem even where an arm might lack one of the causes.
    ProgramResult both = RunExact({"-q", "--causes", "2", "--group", "arm", Path("both.csv")});
    ProgramResult a = RunExact({"-q", "--causes", "2", Path("a.csv")});
    ProgramResult b = RunExact({"-q", "--causes", "2", Path("b.csv")});
    ASSERT_EQ(0, both.status) << both.err;
    const std::string header = "cause,left,right,mass,cif\r\n";
    // The joint table is the single tables one after the other, with the group as a first column
    // and one header for the whole. Each single table therefore loses its own header below before
    // its rows get the arm in front.
    std::string expected = "group," + header;
    for (const auto& [arm, out] : {std::pair<std::string, std::string>{"A", a.out}, {"\"B, late\"", b.out}}) {
        for (const std::string& line : Lines(out.substr(header.size())))
            expected += arm + "," + line + "\n";
    }
    EXPECT_EQ(expected, both.out);

    // A weight counts a row that many times.
    WriteFile(Path("weighted.csv"), "left,right,cause,n\n1,3,1,3\n2,4,2,1\n3,NA,NA,2\n1,2,2,0\n");
    // The weighted rows written out: the first three times, the second once, the third twice. The
    // row of weight 0 does not appear at all, so it must add neither a record nor a grid point to
    // the weighted run.
    WriteFile(Path("repeated.csv"), "left,right,cause\n1,3,1\n1,3,1\n1,3,1\n2,4,2\n3,NA,NA\n3,NA,NA\n");
    ProgramResult weighted = RunExact({"-q", "--weight", "n", Path("weighted.csv")});
    ProgramResult repeated = RunExact({"-q", Path("repeated.csv")});
    ASSERT_EQ(0, weighted.status) << weighted.err;
    EXPECT_EQ(repeated.out, weighted.out);
}

TEST_F(ExactProgram, DataReducedInSqlToDistinctRowsWithCountsGiveTheSameEstimate)
{
    // The way for data that outgrow one machine: GROUP BY where they live,
    // then solve the weighted table.
    const std::string raw = std::string(TILMAR_SOURCE_DIR) + "/examples/mixed-case-3causes.csv";
    // As the table obs does not exist yet, .import creates it and takes the column names from the
    // first line of the file. GROUP BY also changes the order of the rows, so the test shows in
    // passing that the estimate does not depend on that order.
    const std::string script = "sqlite3 -csv -header :memory: "
                               "'.import " + raw + " obs' "
                               "'SELECT left, right, cause, COUNT(*) AS n FROM obs GROUP BY left, right, cause' > " +
                               Path("counts.csv");
    ASSERT_EQ(0, RunProgram({"/bin/sh", "-c", script}).status);
    // Shows that the query did merge rows. If every row were distinct, the comparison below would
    // say nothing about counts.
    EXPECT_LT(ReadFile(Path("counts.csv")).size(), ReadFile(raw).size() / 2);
    ProgramResult counted = RunExact({"-q", "--weight", "n", Path("counts.csv")});
    ProgramResult rows = RunExact({"-q", raw});
    ASSERT_EQ(0, counted.status) << counted.err;
    EXPECT_EQ(rows.out, counted.out);
}

TEST_F(ExactProgram, HostileTablesAreRefusedAndLeaveTheOutputAlone)
{
    struct Case {
        const char* name;
        std::string table;
        std::vector<std::string> options;
        std::string message; // after "tilmar-exact: IN: "
    };
    const std::string header = "left,right,cause\n";
    // One million names c0 to c999999, each followed by a comma, so that a case can append its own
    // last columns directly.
    std::string manyColumns;
    for (int c = 0; c < 1000000; ++c) {
        manyColumns += 'c';
        manyColumns += std::to_string(c);
        manyColumns += ',';
    }
    // A hundred million digits. The case adds an x, which makes the field no number, and the
    // message may quote only its first 40 characters.
    const std::string hugeField(100 * 1000 * 1000, '7');
    const Case cases[] = {
        {"ragged row", header + "1,2,1\n1,2\n", {}, "line 3: the row has 2 fields, the header 3; every row has "
                                                    "one field per column (a field that holds the separator is quoted)"},
        {"unterminated quote", header + "1,2,\"1\n3,4,1\n", {},
         "line 2: a quoted field that begins on this line is not closed before the end of the input; end it with "
         "a '\"' (a quote inside a quoted field is written twice, \"\")"},
        {"no column of that name", header + "1,2,1\n", {"--right", "R"},
         "line 1: there is no column named \"R\" (the header names left, right, cause); name the column to read "
         "with --right"},
        {"a duplicated column name", "left,right,cause,cause\n1,2,1,1\n", {},
         "line 1: the column name \"cause\" appears twice (columns 3 and 4); rename one, or name the one to read "
         "with --cause"},
        {"subnormal weights", "left,right,cause,w\n1,2,1,5e-324\n0,NA,NA,5e-324\n", {"--weight", "w"},
         "the weights add up to 1e-323, below the smallest normal double, 2.2250738585072014e-308; scale them up "
         "(the estimate does not change when every weight is multiplied by one number)"},
        {"a weight too small a share of the total", "left,right,cause,w\n1,2,1,1\n0,NA,NA,1e-310\n",
         {"--weight", "w"},
         "line 3: w is 1e-310, below 2.2250738585072014e-308 times the total weight 1, too small a share to be told "
         "from 0 in double precision; write 0 to leave the row out"},
        {"a NaN weight", "left,right,cause,w\n1,2,1,NaN\n", {"--weight", "w"},
         "line 2, column w: the value is missing (NaN); every row needs a w"},
        {"1.5 among integer causes", header + "1,2,1\n1,2,1.5\n", {},
         "line 3, column cause: 1.5 is not a whole number: a cause written as a number is one of 1..K, and NA or 0 "
         "means no event; a label is a text that is not a number, such as death"},
        {"a cause far above the limit", header + "1,2,20000000\n", {},
         "line 2, column cause: 20000000 is above the limit of 1000000 causes"},
        {"an empty cause on an event", header + "1,2,\n", {},
         "line 2: right is 2 but cause is \"\"; an event needs its cause, and a subject event-free up to 1 is "
         "written left=1, right=NA"},
        {"the label NA on an event-free row", header + "1,NA,\"NA\"\n", {},
         "line 2: right is NA but cause is \"NA\"; an event needs the time by which it had happened in right, and a "
         "subject event-free up to left has cause=NA"},
        {"a file of write.csv2", "\"left\";\"right\";\"cause\"\n1,5;2;1\n", {},
         "line 1: field 1 has text after its closing quote: \";\"right\";\"cause\"\"; quote the whole field, and "
         "write a quote inside it twice. The header holds ';': a file of write.csv2, which separates fields with "
         "';' and writes decimal commas? Write it with write.csv, or as TSV with write.table(sep = \"\\t\")"},
        {"a file of write.csv2, unquoted", "left;right;cause\n1,5;2;1\n", {},
         "line 1: there is no column named \"left\" (the header names left;right;cause); name the column to read "
         "with --left. The header holds ';': a file of write.csv2, which separates fields with ';' "
         "and writes decimal commas? Write it with write.csv, or as TSV with write.table(sep = \"\\t\")"},
        {"1e999", header + "1,1e999,1\n", {}, "line 2, column right: 1e999 is outside the range of a double"},
        {"a negative weight", "left,right,cause,w\n1,2,1,-1\n", {"--weight", "w"},
         "line 2: w is -1; a weight is a finite number >= 0 (the number of subjects the row stands for)"},
        {"an infinite weight", "left,right,cause,w\n1,2,1,Inf\n", {"--weight", "w"},
         "line 2: w is Inf; a weight is a finite number >= 0 (the number of subjects the row stands for)"},
        {"every weight 0", "left,right,cause,w\n1,2,1,0\n", {"--weight", "w"},
         "the data have no row of positive weight: there is nothing to estimate"},
        {"a million columns, the named ones missing", manyColumns + "x\n" + std::string(1000000, ',') + "1\n", {},
         "line 1: there is no column named \"left\" (the header names c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, "
         "c11, c12, c13, c14, c15, c16, c17, c18, c19, ...); name the column to read with --left"},
        {"a 100 MB field", header + "1," + hugeField + "x,1\n", {},
         "line 2, column right: \"" + std::string(40, '7') + "...\" is not a number; write numbers as 12, 0.5 or "
         "1e-05, Inf or -Inf for an open end, NA for a missing value"},
        {"binary bytes", header + "1,\x01\x02\r\x1b[31m,1\n", {},
         "line 2, column right: \"\\x01\\x02\\x0d\\x1b[31m\" is not a number; write numbers as 12, 0.5 or 1e-05, "
         "Inf or -Inf for an open end, NA for a missing value"},
    };
    const std::string in = Path("in.csv"), out = Path("out.csv");
    for (const Case& c : cases) {
        WriteFile(in, c.table);
        WriteFile(out, "keep me\n");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-q", in, "-o", out});
        ProgramResult r = RunExact(args);
        EXPECT_EQ(1, r.status) << c.name;
        // The whole message is compared here, not just its start, so a change of wording in the
        // program has to be made in the table above too.
        EXPECT_EQ("tilmar-exact: " + in + ": " + c.message + "\n", r.err) << c.name;
        EXPECT_EQ("", r.out) << c.name;
        EXPECT_EQ("keep me\n", ReadFile(out)) << c.name;
        // Only the input and the old output are there after each refusal, so no temporary stays
        // behind.
        EXPECT_EQ(2u, std::distance(std::filesystem::directory_iterator(fDir), {})) << c.name;
    }

    // A label with a comma inside quotes is one label; a million columns with
    // the named ones among them are read.
    WriteFile(in, "left,right,cause\n1,2,\"relapse, late\"\n0,1,death\n");
    ProgramResult r = RunExact({"-q", in});
    EXPECT_EQ(0, r.status) << r.err;
    // Two disjoint intervals with one record each share the mass evenly, 0.5 each. The label with
    // the comma is quoted again on output, or the row would read back with a field too many.
    EXPECT_EQ("cause,left,right,mass,cif\r\ndeath,0,1,0.5,0.5\r\n\"relapse, late\",1,2,0.5,0.5\r\n", r.out);
    // The list of names ends in a comma, so left, right and cause become the last three columns. A
    // million commas then stand for a million empty cells before 1,2,1, and these unused cells
    // must not count as missing values.
    WriteFile(in, manyColumns + "left,right,cause\n" + std::string(1000000, ',') + "1,2,1\n");
    r = RunExact({"-q", in});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("cause,left,right,mass,cif\r\n1,1,2,1,1\r\n", r.out);
}

// Memory follows the records, the grid, the classes and the atoms, never the
// causes times the grid: a million declared causes over 5,000 distinct
// intervals fit in half a gigabyte.
TEST_F(ExactProgram, ManyCausesOverFewIntervalsFitInLittleMemory)
{
#ifdef TILMAR_SANITIZED
    // AddressSanitizer reserves terabytes of address space for its shadow memory, far beyond the
    // limit set below.
    GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
#endif
    std::string table = "left,right,cause\n";
    // The left end repeats every 997 rows and the length every 13. The two numbers have no common
    // factor, so the pairs repeat only after 997 * 13 = 12961 rows and all 5,000 intervals are
    // distinct. 7919 shares no factor with 1000000 either, so every row has a cause of its own.
    for (int i = 0; i < 5000; ++i)
        table += std::to_string(i % 997) + "," + std::to_string(i % 997 + 1 + i % 13) + "," +
                 std::to_string(1 + (i * 7919) % 1000000) + "\n";
    WriteFile(Path("many.csv"), table);
    // The limit is in KiB, about 512 MB. The times run from 0 to 1009, so a full table of doubles
    // for a million causes over some thousand grid points would take about 8 GB and fail here.
    ProgramResult r = RunProgram({"/bin/sh", "-c", "ulimit -v 500000; " + std::string(TILMAR_EXACT_BINARY) +
                                                       " -q --causes 1000000 " + Path("many.csv")});
    EXPECT_EQ(0, r.status) << r.err;
    // One header and one row per record: each cause occurs once, so its mass lies on a single
    // interval.
    EXPECT_EQ(5001u, Lines(r.out).size());
}

// Outputs named through descriptors the shell opened, and names that clash.
TEST_F(ExactProgram, OutputsThroughInheritedDescriptorsAndClashingNames)
{
    WriteFile(Path("in.txt"), kSample);
    WriteFile(Path("log"), "keep\n");
    // The shell opens the log for appending, and the summary must go through that descriptor.
    // Opening /dev/stdout as a file of its own and truncating it would wipe the line that is
    // already there.
    ProgramResult r = RunProgram({"/bin/sh", "-c", std::string(TILMAR_EXACT_BINARY) + " -q " + Path("in.txt") +
                                                       " -o " + Path("est.csv") + " --summary /dev/stdout >> " +
                                                       Path("log")});
    EXPECT_EQ(0, r.status) << r.err;
    const std::string log = ReadFile(Path("log"));
    EXPECT_EQ(0u, log.find("keep\n{\"fits\": [")) << log;
    EXPECT_EQ(kEstimate, ReadFile(Path("est.csv")));

    // The names are compared before any output is made: the check below finds no file called
    // "same".
    r = RunExact({"-q", Path("in.txt"), "-o", Path("same"), "--summary", Path("same")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: -o and --summary name the same file, " + Path("same") + "; give each its own\n" +
                  kHint,
              r.err);
    EXPECT_FALSE(std::filesystem::exists(Path("same")));

    // No output may be the input: by its name, through a link, as standard
    // input; nor two outputs one new file by two names. Nothing is read.
    std::filesystem::create_symlink(Path("in.txt"), Path("link.csv"));
    const std::string in = Path("in.txt");
    const std::string refusal = ": the output would replace the data it is made from; give it another name\n";
    // Each err is the middle of the message; the loop adds the program's name before it and the
    // hint after it. In the last case new.csv does not exist yet, so there is no file to compare,
    // and the two spellings can be matched only through the folder and the name.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } clashes[] = {
        {{in, "-o", in}, "-o " + in + " names the same file as the input " + in + refusal},
        {{"-i", in, "--summary", in}, "--summary " + in + " names the same file as the input " + in + refusal},
        {{in, "-o", Path("link.csv")}, "-o " + Path("link.csv") + " names the same file as the input " + in + refusal},
        {{"-o", Path("est.csv"), "--summary", Path("link.csv"), Path("link.csv")},
         "--summary " + Path("link.csv") + " names the same file as the input " + Path("link.csv") + refusal},
        {{in, "-o", Path("new.csv"), "--summary", fDir + "/./new.csv"},
         "-o " + Path("new.csv") + " and --summary " + fDir + "/./new.csv name the same file; give each its own\n"},
    };
    for (const auto& c : clashes) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-q");
        r = RunExact(args);
        EXPECT_EQ(1, r.status) << c.err;
        EXPECT_EQ("tilmar-exact: " + c.err + kHint, r.err);
        // Checked after every case: being refused is not enough if the input has been emptied on
        // the way.
        EXPECT_EQ(kSample, ReadFile(in));
        EXPECT_FALSE(std::filesystem::exists(Path("new.csv")));
    }
    // The input has no name on the command line here, so the clash can be found only by comparing
    // the output with the file behind standard input.
    r = RunProgram({"/bin/sh", "-c", std::string(TILMAR_EXACT_BINARY) + " -q -o " + in + " < " + in});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: -o " + in + " names the same file as standard input" + refusal + kHint, r.err);
    EXPECT_EQ(kSample, ReadFile(in));

    // Each weight is a finite double by itself, but the sum 2e308 is above the largest double,
    // about 1.8e308, so the check has to be made on the total.
    WriteFile(Path("huge.csv"), "left,right,cause,w\n1,2,1,1e308\n2,3,1,1e308\n");
    r = RunExact({"-q", "--weight", "w", Path("huge.csv")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: " + Path("huge.csv") + ": the weights add up to more than a double holds; scale them "
              "down (the estimate does not change when every weight is multiplied by one number)\n",
              r.err);
}

namespace {

// A table of `rows` interval-censored rows of two causes with many distinct
// times: an estimate table of many atoms.
std::string ManyAtoms(int rows)
{
    std::string table = "left,right,cause\n";
    unsigned state = 7;
    // A linear congruential generator that relies on unsigned arithmetic wrapping round. The low
    // bits of such a state repeat after short periods, so the lowest 8 are dropped before the
    // value is reduced to 0..9999. With the fixed start of 7, every run of the tests builds the
    // same table.
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) % 10000; };
    for (int i = 0; i < rows; ++i) {
        unsigned a = next(), b = next();
        // Orders the two draws as the ends of an interval. They can be equal, and an interval with
        // equal ends would be an exact event time; the 1 added to b below keeps left under right.
        if (a > b)
            std::swap(a, b);
        if (i % 4 == 0)
            table += std::to_string(a) + ",NA,NA\n";
        else
            table += std::to_string(a) + "," + std::to_string(b + 1) + "," + std::to_string(1 + i % 2) + "\n";
    }
    return table;
}

// The temporaries in `dir`.
int Unfinished(const std::string& dir)
{
    // Looks for the marker anywhere in the file name, so the count does not depend on what stands
    // before or after it.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        count += entry.path().filename().string().find(".tilmar-unfinished-") != std::string::npos;
    return count;
}

// Starts a long run of tilmar-exact on `input` writing `output` and waits
// until its temporary appears in `dir`, once the input is read and the solve
// begins; the child's pid, or 0 when it could not be started.
pid_t StartLongRun(const std::string& input, const std::string& output, const std::string& dir)
{
    const std::string program = TILMAR_EXACT_BINARY;
    // A million bootstrap rounds on one thread keep the program busy long enough for the signal to
    // arrive while the temporary still exists.
    std::vector<std::string> args = {program, "-q", "--bootstrap", "1000000", "--threads", "1",
                                     input, "-o", output};
    // posix_spawn wants an array of pointers to writable characters that ends in a null pointer.
    // The pointers lead into the strings of args, so args must not change from here on.
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, pointers.data(), environ) != 0)
        return 0;
    // Looks every 10 ms and gives up after 3000 rounds, some 30 seconds. The pid is returned in
    // either case, so the caller has to check for itself that the temporary is there.
    for (int wait = 0; wait < 3000 && Unfinished(dir) == 0; ++wait)
        usleep(10000);
    return child;
}

} // namespace

// An interrupted run removes its temporary and ends as the signal ends a
// program (status 128 + the signal); the earlier output stays as it was.
TEST_F(ExactProgram, SignalsRemoveTheTemporary)
{
    WriteFile(Path("in.csv"), ManyAtoms(400));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        WriteFile(Path("out.csv"), "keep me\n");
        const pid_t child = StartLongRun(Path("in.csv"), Path("out.csv"), fDir);
        // Must come before kill: a pid of 0 would send the signal to the whole process group of
        // the test itself.
        ASSERT_NE(0, child);
        ASSERT_EQ(1, Unfinished(fDir)) << signal;
        kill(child, signal);
        int status = 0;
        // Waits for the end of the child, so the count of temporaries below cannot run ahead of
        // its clean-up, and no zombie stays behind for the next round.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status)) << signal;
        // The child must die of the signal itself. A handler that cleaned up and then called exit
        // would leave an ordinary exit status, and a calling shell could not tell that the run was
        // interrupted.
        EXPECT_EQ(signal, WTERMSIG(status));
        EXPECT_EQ(0, Unfinished(fDir)) << signal;
        EXPECT_EQ("keep me\n", ReadFile(Path("out.csv")));
    }
}

// The temporary is held through its folder: a folder renamed during the run
// loses it to the signal all the same.
TEST_F(ExactProgram, ASignalAfterTheFolderWasRenamedStillRemovesTheTemporary)
{
    std::filesystem::create_directory(Path("before"));
    WriteFile(Path("in.csv"), ManyAtoms(400));
    const pid_t child = StartLongRun(Path("in.csv"), Path("before/out.csv"), Path("before"));
    ASSERT_NE(0, child);
    // The folder may be renamed only once the temporary exists in it. A rename before that would
    // test the opening of the output instead.
    ASSERT_EQ(1, Unfinished(Path("before")));
    std::filesystem::rename(Path("before"), Path("after"));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    // Looks in the folder under its new name. A program that kept only the old path could no
    // longer reach its temporary there and would leave it behind.
    EXPECT_EQ(0, Unfinished(Path("after")));
}

// Beyond the file size limit the write fails with its reason and the
// temporary goes; the program does not die of SIGXFSZ.
TEST_F(ExactProgram, AFileSizeLimitIsAFailedWrite)
{
    WriteFile(Path("in.csv"), ManyAtoms(400));
    WriteFile(Path("out.csv"), "keep me\n");
    // A limit of one block, which the table of 400 rows is meant to exceed. The default action of
    // SIGXFSZ ends a process; with the signal ignored or handled, the write returns the error
    // whose text is "File too large".
    const ProgramResult r = RunProgram({"/bin/sh", "-c", "ulimit -f 1; " + std::string(TILMAR_EXACT_BINARY) +
                                                             " -q " + Path("in.csv") + " -o " + Path("out.csv")});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("tilmar-exact: " + Path("out.csv") + ": the output could not be written in full: File too large\n",
              r.err);
    EXPECT_EQ("keep me\n", ReadFile(Path("out.csv")));
    EXPECT_EQ(0, Unfinished(fDir));
}

TEST_F(ExactProgram, ThreadsChangeNoByteAndALargeTableIsWrittenWhole)
{
    // 200,000 rows over several blocks of the reader, exact times all
    // distinct with one row in four event-free: one atom per event, an
    // estimate table of some 8 MB, written in blocks.
    std::string table = "left,right,cause\n";
    int events = 0;
    for (int i = 1; i <= 200000; ++i) {
        // The product stays below 1.6e9 and so fits an int. 7919 and 200003 have no common factor
        // and i stays below 200003, so every row gets a different whole part, and the digit added
        // after the point cannot make two times equal.
        const std::string t = std::to_string((i * 7919) % 200003) + "." + std::to_string(i % 10);
        if (i % 4 == 0) {
            table += t + ",NA,NA\n";
        } else {
            // Equal ends mean an exact event time. Among the rows that reach this branch an odd i
            // gives cause 2 and an even one cause 1, which makes 100,000 and 50,000 events.
            table += t + "," + t + "," + std::to_string(1 + i % 2) + "\n";
            ++events;
        }
    }
    WriteFile(Path("large.csv"), table);
    std::string first, summary;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        ProgramResult run = RunExact({"-q", "--threads", threads, Path("large.csv"), "--summary", Path("s.json")});
        ASSERT_EQ(0, run.status) << run.err;
        // The run with one thread sets the reference, and the runs with 3 and 8 threads must
        // repeat it to the byte, both the table and the summary.
        if (first.empty()) {
            first = run.out;
            summary = ReadFile(Path("s.json"));
            const std::vector<std::string> lines = Lines(run.out);
            // 150,000 events and the header make 150,001 lines. A block lost or written twice
            // would change the number.
            ASSERT_EQ(static_cast<std::size_t>(events) + 1, lines.size());
            for (const std::string& line : lines)
                ASSERT_EQ('\r', line.back());
            // The rows of cause 2 come last, so a last line that begins with its number shows that
            // the writer reached the end of the table.
            EXPECT_EQ(0u, lines.back().find("2,"));
        }
        EXPECT_EQ(first, run.out);
        EXPECT_EQ(summary, ReadFile(Path("s.json")));
    }
}
