// The catalogue of bad input, end to end on the built program: every case
// ends with exit status 1 and a message on standard error that names the
// input, the record and the field where there is one, and an output file that
// existed before the run is left as it was.

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kGoodSample = "3 2\n0 5 -1 1\n4 11 0 2\n6 0 0 -1\n";
const std::string kKept = "an earlier solution\n";
const std::string kHint = "Type tilmar -h to get help on usage\n";

// The progress of the front end up to a failure of the sample read from the
// -i file $IN.
const std::string kReadIn = "Constructing inFile($IN)\n"
                            "Reading sample data from inFile\n"
                            "Destructing inFile\n";

struct BadInput {
    const char* name;
    // The command line after the program's name; $IN, $OUT and $DIR stand for
    // the input file, an output file that exists before the run, and the
    // test's directory.
    std::vector<std::string> args;
    // Written to $IN before the run.
    std::string file;
    // Standard error, whole, with the same placeholders.
    std::string err;
    // Fed to standard input.
    std::string input = "";
};

// A sample in the -i file that the reader or its checks refuse.
BadInput BadSample(const char* name, const std::string& sample, const std::string& error)
{
    return {name, {"-i", "$IN", "-o", "$OUT"}, sample, kReadIn + "tilmar: $IN: " + error + "\n"};
}

std::vector<BadInput> Catalogue()
{
    return {
        // What the file holds.
        BadSample("empty file", "", "header, field N: the input ends before this number"),
        BadSample("only white space", " \n\t\r\n", "header, field N: the input ends before this number"),
        BadSample("N without K", "3\n", "header, field K: the input ends before this number"),
        BadSample("header only", "3 2\n", "record 1, field leftTime: the input ends before this number"),
        BadSample("truncated record", "2 1\n0 5 0 1\n1 4 0\n",
                  "record 2, field cause: the input ends before this number"),
        BadSample("a header that promises 10^9 records", "1000000000 1\n0 5 0 1\n",
                  "record 2, field leftTime: the input ends before this number"),
        BadSample("a letter for a time", "1 1\n0 x 0 1\n", "record 1, field rightTime: \"x\" is not a number"),
        BadSample("a letter for a flag", "1 1\n0 5 a 1\n", "record 1, field leftFlag: \"a\" is not an integer"),
        BadSample("a letter for K", "1 K\n0 5 0 1\n", "header, field K: \"K\" is not an integer"),
        BadSample("a number glued to a letter", "1 1\n0 5 0 1x\n",
                  "record 1, field cause: \"1x\" is not an integer"),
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
        BadSample("cause K + 1 with only a right endpoint", "2 2\n3 0 0 -1\n0 5 -1 3\n",
                  "record 2, field cause: 3 is not a cause in 1..2"),
        BadSample("a cause when K is 0", "1 0\n0 5 -1 1\n", "record 1, field cause: 1 is not a cause, K is 0"),
        BadSample("neither endpoint", "2 1\n0 5 -1 1\n4 4 -1 -1\n",
                  "record 2, fields leftFlag and cause: both are negative, so the record has neither "
                  "endpoint"),
        BadSample("leftTime equal to rightTime", "1 1\n5 5 0 1\n",
                  "record 1, field rightTime: 5 is not greater than leftTime 5"),
        BadSample("leftTime greater than rightTime", "2 1\n0 1 -1 1\n2.5e10 1e-7 0 1\n",
                  "record 2, field rightTime: 1e-007 is not greater than leftTime 2.5e+010"),

        // Where the input and output are.
        {"a directory as -i", {"-i", "$DIR", "-o", "$OUT"}, "",
         "Constructing inFile($DIR)\n"
         "Reading sample data from inFile\n"
         "Destructing inFile\n"
         "tilmar: $DIR: header, field N: the input could not be read: Is a directory\n"},
        {"a missing input file", {"-i", "$DIR/missing.txt", "-o", "$OUT"}, "",
         "Constructing inFile($DIR/missing.txt)\n"
         "tilmar: $DIR/missing.txt: cannot open for reading: No such file or directory\n"},
        {"-o in a missing directory", {"-i", "$IN", "-o", "$DIR/no-dir/out.txt"}, kGoodSample,
         kReadIn + "Constructing outFile($DIR/no-dir/out.txt)\n"
                   "tilmar: $DIR/no-dir/out.txt: cannot open for writing: No such file or directory\n"},
        {"-o a directory", {"-i", "$IN", "-o", "$DIR"}, kGoodSample,
         kReadIn + "Constructing outFile($DIR)\n"
                   "tilmar: $DIR: cannot open for writing: Is a directory\n"},
        {"a bad sample on standard input", {"-o", "$OUT"}, "",
         "Reading input from stdin\n"
         "Reading sample data from inFile\n"
         "tilmar: standard input: record 1, field cause: \"one\" is not an integer\n",
         "1 1\n0 5 0 one\n"},
        {"a bad sample in the output file itself", {"-i", "$OUT", "-o", "$OUT"}, "",
         "Constructing inFile($OUT)\n"
         "Reading sample data from inFile\n"
         "Destructing inFile\n"
         "tilmar: $OUT: header, field N: \"an\" is not an integer\n"},

        // The option errors: nothing is read or opened.
        {"unknown option", {"-o", "$OUT", "-x", "-i", "$IN"}, kGoodSample, "Unknown option x encountered\n" + kHint},
        {"--", {"-o", "$OUT", "--"}, kGoodSample, "Unknown option - encountered\n" + kHint},
        {"-i without its file", {"-o", "$OUT", "-i"}, kGoodSample,
         "Option i must be followed by an argument\n" + kHint},
        {"-o without its file", {"-i", "$IN", "-o"}, kGoodSample,
         "Option o must be followed by an argument\n" + kHint},
        {"-a without its number", {"-o", "$OUT", "-a"}, kGoodSample,
         "Option a must be followed by an argument\n" + kHint},
        {"a word that is no option", {"-o", "$OUT", "$IN"}, kGoodSample,
         "The option $IN is not a valid option\n" + kHint},
        {"a lone dash", {"-o", "$OUT", "-", "-i", "$IN"}, kGoodSample, "The option - is not a valid option\n" + kHint},
        {"a word after -h", {"-h", "-o", "$OUT", "word"}, kGoodSample,
         "The option word is not a valid option\n" + kHint},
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

TEST_F(BadInputCatalogue, StatusOneMessageAndTheOutputUntouched)
{
    const std::vector<BadInput> catalogue = Catalogue();
    EXPECT_GE(catalogue.size(), 30u);
    const std::string in = fDir + "/in.txt", out = fDir + "/out.txt";
    for (const BadInput& c : catalogue) {
        WriteFile(in, c.file);
        WriteFile(out, kKept);
        std::vector<std::string> args = {TILMAR_BINARY};
        for (const std::string& a : c.args)
            args.push_back(Expand(a));

        const ProgramResult r = RunProgram(args, c.input);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, Expand(c.err)) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(ReadFile(out), kKept) << c.name;
        EXPECT_EQ(ReadFile(in), c.file) << c.name;
        // Nothing else is created.
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(fDir))
            entries += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(entries, 2u) << c.name;
    }
}

// An output that cannot take the run's text: the run goes to its end and
// then reports the loss with status 1.
TEST_F(BadInputCatalogue, FullDeviceAsOutput)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const std::string in = fDir + "/in.txt";
    WriteFile(in, kGoodSample);
    const ProgramResult r = RunProgram({TILMAR_BINARY, "-i", in, "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string tail = "CICMSolver::Solve(...) left\n"
                             "Cleanup\n"
                             "tilmar: /dev/full: the output could not be written in full\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_EQ(r.err.find("tilmar: "), r.err.size() - tail.size() + tail.find("tilmar: "));
}

} // namespace
