#include "front/OptionScanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

const char kOptions[] = "a:fi:n:o:h";

// What optionArgument must hold after a call: no argument, the value it held
// before the call, or a text that points into the argument vector.
const char* const kNone = nullptr;
const char kUnchangedMarker[] = "unchanged";
const char* const kUnchanged = kUnchangedMarker;

struct Step {
    int result;
    const char* argument;
    int index;
};

struct ScanCase {
    const char* name;
    std::vector<std::string> words; // after the program's name
    std::vector<Step> steps;
    std::string messages;           // standard error over all steps
    int letter;                     // optionLetter after the last step
};

void PrintTo(const ScanCase& c, std::ostream* out)
{
    *out << c.name;
}

class OptionScannerTest : public testing::TestWithParam<ScanCase> {
protected:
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
    words.insert(words.begin(), "tilmar");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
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
    optionIndex = 2;
    EXPECT_EQ(NextOption(3, argv, kOptions), '?');
    EXPECT_EQ(optionLetter, 'i');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    optionErrors = 1;
}

} // namespace
