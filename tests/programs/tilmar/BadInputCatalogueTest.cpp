// The catalogue of bad input, end to end on the built program: samples that
// the reader or its checks refuse, inputs that cannot be read, outputs that
// cannot be opened or written. Every run ends with exit status 1 and a message
// on standard error that names the input, the record and the field where
// there is one; standard error is compared whole. Nothing goes to standard
// output, the input file and an output file that existed before the run are
// left as they were, and no file is created.

#include "tests/support/ProgressTexts.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kKept = "an earlier solution\n";

// One run of the program. In the command line after the program's name and
// in the whole standard error, $IN, $OUT and $DIR stand for the input file, an
// output file that exists before the run, and the test's directory.
struct Attempt {
    std::vector<std::string> args;
    std::string err;
    // Fed to standard input.
    std::string input = "";
};

struct BadInput {
    const char* name;
    // Written to $IN before each run.
    std::string file;
    std::vector<Attempt> runs;
};

// A failure on the input side is found before the output is opened: the
// output is neither emptied nor created, whether it exists, does not exist
// yet or is the -i name itself (which, for a file, is refused before the
// input is read).
std::vector<Attempt> ToEveryOutput(const std::string& input, const std::string& err)
{
    const std::string sameFile = "tilmar: -o " + input + " names the same file as -i " + input +
                                 ": the output would replace the data it is made from; give it another name\n";
    return {{{"-i", input, "-o", "$OUT"}, err},
            {{"-i", input, "-o", "$DIR/new.txt"}, err},
            {{"-i", input, "-o", input}, input == "$IN" ? sameFile : err}};
}

// A sample that the reader or its checks refuse, in the -i file and on
// standard input (with an -o file and with standard output).
BadInput BadSample(const char* name, const std::string& sample, const std::string& error)
{
    BadInput c{name, sample, ToEveryOutput("$IN", ReadProgress("$IN") + "tilmar: $IN: " + error + "\n")};
    const std::string fromStdin = ReadProgress("") + "tilmar: standard input: " + error + "\n";
    c.runs.push_back({{"-o", "$OUT"}, fromStdin, sample});
    c.runs.push_back({{}, fromStdin, sample});
    return c;
}

// An -o name that cannot be opened for writing, after a good sample from the
// -i file and from standard input.
BadInput BadOutput(const char* name, const std::string& output, const std::string& reason)
{
    const std::string failure =
        OpenOutputProgress(output) + "tilmar: " + output + ": cannot open for writing: " + reason + "\n";
    return {name, kGoodSample,
            {{{"-i", "$IN", "-o", output}, ReadProgress("$IN") + failure},
             {{"-o", output}, ReadProgress("") + failure, kGoodSample}}};
}

std::vector<BadInput> Catalogue()
{
    const std::string lostOutput = "tilmar: /dev/full: the output could not be written in full\n";
    return {
        // What the file holds.
        BadSample("empty file", "", "header, field N: the input ends before this number"),
        BadSample("only white space", " \n\t\r\n", "header, field N: the input ends before this number"),
        BadSample("N without K", "3\n", "header, field K: the input ends before this number"),
        BadSample("a letter for K and no records", "1 x\n", "header, field K: \"x\" is not an integer"),
        BadSample("header only", "3 2\n", "record 1, field leftTime: the input ends before this number"),
        BadSample("truncated record", "2 1\n0 5 0 1\n1 4 0\n",
                  "record 2, field cause: the input ends before this number"),
        BadSample("one record where the header says two", "2 1\n0 5 0 1\n",
                  "record 2, field leftTime: the input ends before this number"),
        BadSample("a header that promises 10^9 records", "1000000000 1\n0 5 0 1\n",
                  "record 2, field leftTime: the input ends before this number"),
        BadSample("a letter for a time", "1 1\n0 x 0 1\n", "record 1, field rightTime: \"x\" is not a number"),
        BadSample("a letter for a flag", "1 1\n0 5 a 1\n", "record 1, field leftFlag: \"a\" is not an integer"),
        BadSample("a letter for K", "1 K\n0 5 0 1\n", "header, field K: \"K\" is not an integer"),
        BadSample("a number glued to a letter", "1 1\n0 5 0 1x\n",
                  "record 1, field cause: \"1x\" is not an integer"),
        BadSample("a word for a cause", "1 1\n0 5 0 one\n", "record 1, field cause: \"one\" is not an integer"),
        BadSample("an earlier solution as the sample", kKept, "header, field N: \"an\" is not an integer"),
        BadSample("a decimal for an integer", "1 1\n0 5 0.5 1\n",
                  "record 1, field leftFlag: \"0.5\" is not an integer"),
        BadSample("an exponent without digits", "1 1\n0 1e 0 1\n", "record 1, field rightTime: \"1e\" is not a number"),
        BadSample("inf", "1 1\ninf 5 0 1\n", "record 1, field leftTime: \"inf\" is not a number"),
        BadSample("nan", "1 1\n0 nan 0 1\n", "record 1, field rightTime: \"nan\" is not a number"),
        BadSample("1e999", "1 1\n0 1e999 0 1\n", "record 1, field rightTime: 1e999 is outside the range of a double"),
        BadSample("-1e999", "1 1\n-1e999 5 0 1\n",
                  "record 1, field leftTime: -1e999 is outside the range of a double"),
        BadSample("1e-999", "1 1\n1e-999 5 0 1\n",
                  "record 1, field leftTime: 1e-999 is outside the range of a double"),
        BadSample("hexadecimal time", "1 1\n0x10 20 0 1\n", "record 1, field leftTime: \"0x10\" is not a number"),
        BadSample("hexadecimal N", "0x1 1\n0 5 0 1\n", "header, field N: \"0x1\" is not an integer"),
        BadSample("N beyond 32 bits", "4294967297 1\n0 5 0 1\n",
                  "header, field N: 4294967297 is outside the range of a 32-bit integer"),
        BadSample("cause beyond 32 bits", "1 1\n0 5 0 99999999999\n",
                  "record 1, field cause: 99999999999 is outside the range of a 32-bit integer"),
        BadSample("binary garbage", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe", 12),
                  "header, field N: \"\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\xff\\xfe\" is not an integer"),
        BadSample("a NUL byte in a number", std::string("1 1\n0 5\0 0 1\n", 13),
                  "record 1, field rightTime: \"5\\x00\" is not a number"),
        BadSample("negative N", "-1 2\n", "header, field N: -1 is negative"),
        BadSample("negative K", "1 -2\n0 5 0 1\n", "header, field K: -2 is negative"),
        BadSample("K = 10^9 with a few records", "2 1000000000\n0 5 0 1\n3 0 0 -1\n",
                  "header, field K: 1000000000 is above the limit of 1000000 causes"),
        BadSample("cause 0 with a right endpoint", "1 2\n0 5 0 0\n",
                  "record 1, field cause: 0 is not a cause in 1..2"),
        BadSample("cause K + 1 in an interval", "2 2\n0 5 -1 1\n1 4 0 3\n",
                  "record 2, field cause: 3 is not a cause in 1..2"),
        BadSample("cause K + 1 after an interval of cause 1", "2 2\n0 5 0 1\n1 4 0 3\n",
                  "record 2, field cause: 3 is not a cause in 1..2"),
        BadSample("cause K + 1 with only a right endpoint", "2 2\n3 0 0 -1\n0 5 -1 3\n",
                  "record 2, field cause: 3 is not a cause in 1..2"),
        BadSample("a cause when K is 0", "1 0\n0 5 -1 1\n", "record 1, field cause: 1 is not a cause, K is 0"),
        BadSample("neither endpoint", "2 1\n0 5 -1 1\n4 4 -1 -1\n",
                  "record 2, fields leftFlag and cause: both are negative, so the record has neither "
                  "endpoint"),
        BadSample("neither endpoint in the only record", "1 1\n5 5 -1 -1\n",
                  "record 1, fields leftFlag and cause: both are negative, so the record has neither "
                  "endpoint"),
        BadSample("leftTime equal to rightTime", "1 1\n5 5 0 1\n",
                  "record 1, field rightTime: 5 is not greater than leftTime 5"),
        BadSample("leftTime greater than rightTime", "2 1\n0 1 -1 1\n2.5e10 1e-7 0 1\n",
                  "record 2, field rightTime: 1e-007 is not greater than leftTime 2.5e+010"),

        // Where the input and output are.
        {"a directory as -i", "",
         ToEveryOutput("$DIR", ReadProgress("$DIR") +
                                   "tilmar: $DIR: header, field N: the input could not be read: Is a directory\n")},
        {"a missing input file", "",
         ToEveryOutput("$DIR/missing.txt",
                       OpenInputProgress("$DIR/missing.txt") +
                           "tilmar: $DIR/missing.txt: cannot open for reading: No such file or directory\n")},
        {"-o the input by another name", kGoodSample,
         {{{"-i", "$IN", "-o", "$DIR/./in.txt"},
           "tilmar: -o $DIR/./in.txt names the same file as -i $IN: the output would replace the data it is made "
           "from; give it another name\n"}}},
        BadOutput("-o in a missing directory", "$DIR/no-dir/out.txt", "No such file or directory"),
        BadOutput("-o a directory", "$DIR", "Is a directory"),
        // An output that cannot take the run's text: the run goes to its end
        // and then reports the loss.
        {"-o a full device", kGoodSample,
         {{{"-i", "$IN", "-o", "/dev/full"}, RunProgress("$IN", "/dev/full") + lostOutput},
          {{"-o", "/dev/full"}, RunProgress("", "/dev/full") + lostOutput, kGoodSample}}},
    };
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class BadInputCatalogue : public testing::Test {
protected:
    std::string Expand(const std::string& text) const
    {
        return Replace(Replace(Replace(text, "$IN", fDir + "/in.txt"), "$OUT", fDir + "/out.txt"),
                       "$DIR", fDir);
    }

    TempDir fTemp;
    const std::string fDir = fTemp.Path();
};

TEST_F(BadInputCatalogue, StatusOneMessageAndTheFilesUntouched)
{
    const std::vector<BadInput> catalogue = Catalogue();
    EXPECT_GE(catalogue.size(), 40u);
    const std::string in = fDir + "/in.txt", out = fDir + "/out.txt";
    for (const BadInput& c : catalogue) {
        for (const Attempt& run : c.runs) {
            std::vector<std::string> args;
            for (const std::string& a : run.args)
                args.push_back(Expand(a));
            const std::string what = std::string(c.name) + " with " + testing::PrintToString(args);
            WriteFile(in, c.file);
            WriteFile(out, kKept);

            const ProgramResult r = RunTilmar(args, run.input);
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, Expand(run.err)) << what;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(ReadFile(out), kKept) << what;
            EXPECT_EQ(ReadFile(in), c.file) << what;
            EXPECT_EQ(FileNames(fDir), (std::vector<std::string>{"in.txt", "out.txt"})) << what;
        }
    }
}

// Standard input that is a directory is the read of a directory, as -i names
// one; the shell opens it, so the run goes through one.
TEST_F(BadInputCatalogue, DirectoryAsStandardInput)
{
    const ProgramResult r = RunProgram({"/bin/sh", "-c", std::string(TILMAR_BINARY) + " < " + fDir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, ReadProgress("") +
                         "tilmar: standard input: header, field N: the input could not be read: Is a directory\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
