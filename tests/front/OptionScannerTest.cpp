/*
 * Checks command-line parsing at two levels: a scanner that yields one option letter per call, and
 * table-driven functions that run handlers, build help and manual text, and convert values. The
 * letter scanner keeps its place and last result in globals, so the tests that call it, directly
 * or through a table, first set the index back to 1. Its cases are replayed call by call,
 * comparing the globals after each call and the collected standard error at the end. The table
 * tests instead let handlers write a log, which shows what was handled, in which order, and how
 * far a scan came before an error.
 */
#include "front/OptionScanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

// A colon after a letter means that the letter takes an argument: a, i, n and o do, f and h do
// not.
const char kOptions[] = "a:fi:n:o:h";

// What optionArgument must hold after a call: no argument, the value it held
// before the call, or a text that points into the argument vector.
const char* const kNone = nullptr;
// A named array has an address of its own, and the walk recognises the marker by that address. An
// expected argument that merely reads "unchanged" would still be compared as text.
const char kUnchangedMarker[] = "unchanged";
const char* const kUnchanged = kUnchangedMarker;

struct Step {
    int result;
    const char* argument;
    // The expected optionIndex after the call, so the word at which the next call starts.
    int index;
};

struct ScanCase {
    const char* name;
    std::vector<std::string> words; // after the program's name
    std::vector<Step> steps;
    std::string messages;           // standard error over all steps
    int letter;                     // optionLetter after the last step
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.name;
}

class OptionScannerTest : public testing::TestWithParam<ScanCase> {
protected:
    // Index 1 skips the program's name. The non-null "before" makes an argument that was left
    // alone distinguishable from one that was cleared to null.
    void SetUp() override
    {
        optionIndex = 1;
        optionArgument = "before";
        optionErrors = 1;
        optionLetter = 0;
    }
};

bool PointsInto(const char* text, const std::vector<char*>& argv)
{
    for (const char* word : argv)
        if (text >= word && text <= word + std::strlen(word))
            return true;
    return false;
}

TEST_P(OptionScannerTest, WalksTheWords)
{
    const ScanCase& c = GetParam();
    std::vector<std::string> words = c.words;
    // The name goes in before the pointers are taken: inserting later would move the strings and
    // leave argv pointing at the wrong text.
    words.insert(words.begin(), "tilmar");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    // Counted before the closing null is added, so argc covers the words alone, as in main.
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // The pointer is kept, not the text, so a call that must leave the argument alone has to
        // leave the very same address.
        const char* before = optionArgument;
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_EQ(NextOption(argc, argv.data(), kOptions), step.result);
        EXPECT_EQ(optionIndex, step.index);
        if (step.argument == kUnchanged) {
            EXPECT_EQ(optionArgument, before);
        } else if (step.argument == kNone) {
            EXPECT_EQ(optionArgument, nullptr);
        } else {
            ASSERT_NE(optionArgument, nullptr);
            EXPECT_STREQ(optionArgument, step.argument);
            EXPECT_TRUE(PointsInto(optionArgument, argv)) << "the argument must not be a copy";
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(optionLetter, c.letter);
}

// A letter with its argument in the next word advances the index by two ("-a" "0.5": 2 to 4), an
// attached argument by one ("-ifile": 4 to 5). An unknown letter leaves the index where it is, so
// a repeated call reports the same word again, while a missing argument moves past the word (3 to
// 4). Letters after the first are ignored when the option takes no argument: "-help" is h. The
// byte 0xe9 is 233 unsigned, hence 233 - 256 = -23 as a signed letter.
const ScanCase kScanCases[] = {
    {"NoWords", {}, {{-1, kUnchanged, 1}}, "", 0},
    {"LettersAndArguments",
     {"-f", "-a", "0.5", "-ifile", "-n", "-3", "-help"},
     {{'f', kNone, 2}, {'a', "0.5", 4}, {'i', "file", 5}, {'n', "-3", 7}, {'h', kNone, 8},
      {-1, kUnchanged, 8}},
     "", 0},
    {"DoubleDashIsUnknownAndStaysPut",
     {"--", "-f"},
     {{'?', kUnchanged, 1}, {'?', kUnchanged, 1}},
     "Unknown option - encountered\nUnknown option - encountered\n", '-'},
    {"OnlyTheFirstLetterCounts",
     {"-fh", "-x"},
     {{'f', kNone, 2}, {'?', kUnchanged, 2}},
     "Unknown option x encountered\n", 'x'},
    {"ColonMatchesTheMarkerAsALetterWithoutArgument",
     {"-:", "-f"},
     {{':', kNone, 2}, {'f', kNone, 3}, {-1, kUnchanged, 3}},
     "", 0},
    {"ArgumentIsTheNextWordWhateverItHolds",
     {"-i", "-o"},
     {{'i', "-o", 3}, {-1, kUnchanged, 3}},
     "", 0},
    {"ArgumentMissingAtTheEnd",
     {"-a", "1", "-o"},
     {{'a', "1", 3}, {'?', kUnchanged, 4}},
     "Option o must be followed by an argument\n", 'o'},
    {"WordWithoutDashStops",
     {"-f", "file", "-h"},
     {{'f', kNone, 2}, {-1, kUnchanged, 2}, {-1, kUnchanged, 2}},
     "", 0},
    {"LoneDashStops", {"-", "-f"}, {{-1, kUnchanged, 1}}, "", 0},
    {"LettersAreSignedBytes",
     {"-\xe9"},
     {{'?', kUnchanged, 1}},
     "Unknown option \xe9 encountered\n", -23},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, OptionScannerTest, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(OptionScannerQuiet, NoMessagesWhenErrorsAreOff)
{
    optionIndex = 1;
    optionArgument = nullptr;
    optionErrors = 0;
    optionLetter = 0;
    char program[] = "tilmar", unknown[] = "-x", last[] = "-i";
    char* argv[] = {program, unknown, last, nullptr};

    testing::internal::CaptureStderr();
    EXPECT_EQ(NextOption(3, argv, kOptions), '?');
    EXPECT_EQ(optionLetter, 'x');
    // Moved by hand, because the unknown -x leaves the index at 1. With argc 3, -i is the last
    // word and lacks its argument.
    optionIndex = 2;
    EXPECT_EQ(NextOption(3, argv, kOptions), '?');
    EXPECT_EQ(optionLetter, 'i');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Put back for later tests in the same process: the table scan below expects a message on
    // standard error without setting this itself.
    optionErrors = 1;
}

} // namespace

namespace {

using tilmar::OptionTable;
using tilmar::OptionValue;

// Runs a scan over `words` (after the program's name) with a table whose
// handlers log "name=value" (or "name" alone), the operands as "operand:word".
struct LoggedScan {
    // Handlers write here while the scan runs, operands after it has returned, so options come
    // first in the log even where an operand preceded them.
    std::vector<std::string> log;
    std::string error;
    std::vector<const char*> values; // the texts the handlers were given

    // The handlers capture this object, so the table must not outlive it.
    OptionTable Table()
    {
        const auto logged = [this](const OptionValue& v) {
            // A null text means an option without a value, an empty one a value that is empty:
            // "--format=" is logged with its equals sign, "--quiet" without.
            log.push_back(std::string(v.option) + (v.text != nullptr ? "=" + std::string(v.text) : ""));
            values.push_back(v.text);
        };
        // A 0 letter means no short form, an empty first field no long form, and an empty value
        // name that the option takes no value.
        return {
            {"--input", 'i', "FILE", "", logged}, {"--quiet", 'q', {}, "", logged},
            {"--format", 0, "F", "", logged},     {"--all", 0, {}, "", logged},
            {{}, 'x', "N", "", logged},
        };
    }

    void Run(std::vector<std::string> words, tilmar::Repeats repeats)
    {
        words.insert(words.begin(), "tilmar-exact");
        argv.clear();
        // The words move into the member before pointers to them are taken, so the logged texts
        // stay valid after the call and can be compared by address.
        storage = std::move(words);
        for (const std::string& w : storage)
            argv.push_back(w.c_str());
        try {
            // If the scan throws, no operand is logged, but the entries of handlers that had
            // already run remain.
            for (const std::string& operand :
                 tilmar::ScanOptions(static_cast<int>(argv.size()), argv.data(), Table(), repeats))
                log.push_back("operand:" + operand);
        } catch (const tilmar::UsageError& e) {
            error = e.what();
        }
    }

    std::vector<std::string> storage;
    std::vector<const char*> argv;
};

struct LongCase {
    std::vector<std::string> words;
    std::vector<std::string> log;
    std::string error;
    tilmar::Repeats repeats = tilmar::Repeats::LastWins;
};

TEST(OptionTableScan, LongAndShortFormsValuesOperandsAndErrors)
{
    const tilmar::Repeats refused = tilmar::Repeats::Refused;
    // The log names an option by its long form if it has one, whichever form was typed. Errors
    // quote the typed form: "-q" then "--quiet" counts as a repeat and is reported as --quiet.
    // With LastWins the handler still runs for both, so the later value wins by overwriting. Words
    // before an error are already handled: "-q --nope -q" logs one --quiet. A value is split off
    // at the first equals sign, so "--input=c=d" gives c=d.
    const LongCase cases[] = {
        {{"--format=csv", "--format", "tsv", "--format="}, {"--format=csv", "--format=tsv", "--format="}, ""},
        // The next word is the value, whatever it holds.
        {{"--format", "-q", "-i", "--all"}, {"--format=-q", "--input=--all"}, ""},
        {{"-iFILE", "-i", "b", "--input=c=d"}, {"--input=FILE", "--input=b", "--input=c=d"}, ""},
        {{"-x", "3", "-x4"}, {"-x=3", "-x=4"}, ""},
        {{"-q", "--quiet", "--all"}, {"--quiet", "--quiet", "--all"}, ""},
        {{"a", "-q", "-", "", "b"}, {"--quiet", "operand:a", "operand:-", "operand:", "operand:b"}, ""},
        {{"--", "-q", "--format"}, {"operand:-q", "operand:--format"}, ""},
        {{"--nope"}, {}, "unknown option --nope"},
        {{"--form", "csv"}, {}, "unknown option --form"},
        {{"-z"}, {}, "unknown option -z"},
        {{"--quiet=1"}, {}, "option --quiet takes no value, found --quiet=1"},
        {{"-q1"}, {}, "option -q takes no value, found -q1"},
        {{"--format"}, {}, "option --format needs a value"},
        {{"-q", "-i"}, {"--quiet"}, "option -i needs a value"},
        {{"-q", "--nope", "-q"}, {"--quiet"}, "unknown option --nope"},
        {{"-x", "1", "-x", "2"}, {"-x=1"}, "option -x is given twice", refused},
        {{"-q", "--all", "--quiet"}, {"--quiet", "--all"}, "option --quiet is given twice", refused},
        {{"-\x1b[2J"}, {}, "unknown option -\\x1b[2J"},
    };
    for (const LongCase& c : cases) {
        LoggedScan scan;
        scan.Run(c.words, c.repeats);
        const std::string words = testing::PrintToString(c.words);
        EXPECT_EQ(scan.log, c.log) << words;
        EXPECT_EQ(scan.error, c.error) << words;
    }
}

TEST(OptionTableScan, ValuesPointIntoTheArgumentVector)
{
    LoggedScan scan;
    scan.Run({"-iFILE", "--format=csv", "-x", "7"}, tilmar::Repeats::LastWins);
    ASSERT_EQ(scan.values.size(), 3u);
    EXPECT_EQ(scan.values[0], scan.argv[1] + 2);
    // The value starts after the nine characters of "--format=", as the one above starts after the
    // two of "-i".
    EXPECT_EQ(scan.values[1], scan.argv[2] + 9);
    EXPECT_EQ(scan.values[2], scan.argv[4]);
}

TEST(OptionTableScan, LettersGoThroughNextOption)
{
    std::vector<std::string> log;
    const auto logged = [&log](const OptionValue& v) {
        log.push_back(std::string(v.option) + (v.text != nullptr ? "=" + std::string(v.text) : ""));
    };
    const OptionTable table = {{{}, 'a', "A", "", logged}, {{}, 'f', {}, "", logged},
                               {{}, 'i', "F", "", logged}, {{}, 'n', "N", "", logged},
                               {{}, 'o', "F", "", logged}, {{}, 'h', {}, "", logged}};
    // The table's letters in order, with a colon after those that name a value, must give the
    // string used in the scanner's own tests.
    EXPECT_EQ(tilmar::OptionString(table), kOptions);

    char program[] = "tilmar", colon[] = "-:", a[] = "-a", one[] = "1", fh[] = "-fh", rest[] = "rest",
         unknown[] = "-x";
    // With argc 6 the -x lies beyond the scanned words, and the scan stops earlier at "rest",
    // index 5. The "-:" is accepted by the scanner but has no table entry, so it is passed over
    // without a log line.
    char* argv[] = {program, colon, a, one, fh, rest, unknown, nullptr};
    optionIndex = 1;
    EXPECT_TRUE(tilmar::ScanLetterOptions(6, argv, table));
    EXPECT_EQ(optionIndex, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"-a=1", "-f"}));

    char* bad[] = {program, a, one, unknown, fh, nullptr};
    log.clear();
    // The scan above left the index at 5, so without this the second one would not start at its
    // first word.
    optionIndex = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tilmar::ScanLetterOptions(5, bad, table));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown option x encountered\n");
    EXPECT_EQ(log, (std::vector<std::string>{"-a=1"}));
}

TEST(OptionTableHelp, FormsPaddedToTheColumnAndHeadingsAsTheyAre)
{
    const auto none = [](const OptionValue&) {};
    const OptionTable table = {
        {{}, 0, {}, "\nInput:", {}},
        {"--input", 'i', "FILE", "read FILE", none},
        {"--format", 0, "F", "text or csv\n(default text)", none},
        {"--iterations", 'n', "ITERS", "at most ITERS", none},
        {"--hidden", 0, {}, "", none},
        {{}, 'q', {}, "quiet", none},
    };
    // "  --format F" has 12 characters and is padded with 4 spaces to column 16. "  -i, --input
    // FILE" has 18, too many, so its description starts on the next line. The entry with an empty
    // description is left out, and a heading is split at its newline, which gives the blank line.
    EXPECT_EQ(tilmar::OptionHelp(table, 16), (std::vector<std::string>{
                                                 "",
                                                 "Input:",
                                                 "  -i, --input FILE",
                                                 "                read FILE",
                                                 "  --format F    text or csv",
                                                 "                (default text)",
                                                 "  -n, --iterations ITERS",
                                                 "                at most ITERS",
                                                 "  -q            quiet",
                                             }));
}

// The manual page's entries: roff's characters escaped in the help, a
// line that would be a request guarded, the manual paragraph as it is.
TEST(OptionTableManual, TaggedParagraphsAndSubsections)
{
    const auto none = [](const OptionValue&) {};
    const OptionTable table = {
        {{}, 0, {}, "\nInput:", {}},
        {"--input", 'i', "FILE", "read FILE, - for standard input", none},
        {"--format", 0, "F", "text or csv\n.csv files are csv, a\\b", none},
        {"--hidden", 0, {}, "", none},
        {{}, 'q', {}, "quiet", none, "no progress lines on standard error (\\fB\\-q\\fR)."},
    };
    // A heading loses its leading newline and its colon. The sixth field of -q replaces its help
    // text "quiet", and the entry without a description is absent here too.
    EXPECT_EQ(tilmar::ManualEntries(table), ".SS Input\n"
                                            ".TP\n\\fB\\-i, \\-\\-input\\fR \\fIFILE\\fR\n"
                                            "read FILE, \\- for standard input\n"
                                            ".TP\n\\fB\\-\\-format\\fR \\fIF\\fR\n"
                                            "text or csv\n\\&.csv files are csv, a\\eb\n"
                                            ".TP\n\\fB\\-q\\fR\n"
                                            "no progress lines on standard error (\\fB\\-q\\fR).\n");
}

TEST(OptionValues, WholeNumbersOrAMessageNamingTheOptionAndTheValue)
{
    // Infinity would satisfy this condition, so the refusal of "inf" has to come from the
    // conversion itself.
    const auto atLeastZero = [](double x) { return x >= 0; };
    const struct {
        const char* text;
        double value; // -1: refused
    } decimals[] = {{"1e-3", 1e-3}, {"+2.5", 2.5}, {".5", 0.5}, {"0", 0},    {"", -1},  {"x", -1},
                    {"1e", -1},     {" 1", -1},    {"1 ", -1},  {"1e999", -1}, {"-1", -1}, {"inf", -1}};
    // The whole text must be a number: blanks on either side and an unfinished exponent are
    // refused, and so is 1e999, which overflows a double.
    for (const auto& c : decimals) {
        const OptionValue value{"--gap", c.text};
        if (c.value >= 0) {
            EXPECT_EQ(tilmar::DecimalOption(value, "a number >= 0", atLeastZero), c.value) << c.text;
            continue;
        }
        try {
            tilmar::DecimalOption(value, "a number >= 0", atLeastZero);
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const tilmar::UsageError& e) {
            EXPECT_EQ(e.what(), "option --gap: \"" + std::string(c.text) + "\" is not a number >= 0");
        }
    }
    const struct {
        const char* text;
        int value; // -1: refused
    } integers[] = {{"12", 12}, {"+3", 3}, {"0", 0}, {"12abc", -1}, {"", -1}, {"99999999999", -1}, {"-1", -1}};
    // The second argument is the least value allowed and appears in the message. 99999999999 does
    // not fit a 32-bit int and gets the same message as text that is no number.
    for (const auto& c : integers) {
        const OptionValue value{"-n", c.text};
        if (c.value >= 0) {
            EXPECT_EQ(tilmar::IntegerOption(value, 0), c.value) << c.text;
            continue;
        }
        try {
            tilmar::IntegerOption(value, 0);
            ADD_FAILURE() << c.text;
        } catch (const tilmar::UsageError& e) {
            EXPECT_EQ(e.what(), "option -n: \"" + std::string(c.text) + "\" is not a whole number >= 0");
        }
    }
}

} // namespace
