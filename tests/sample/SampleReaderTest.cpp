/*
 * Feeds text through ReadSample, which parses a header of N and K and then N records of four
 * numbers, and hands records already in memory to ValidateSample. The reading tests share one
 * helper that returns the status, the records, the header and the message together, so a failed
 * read can be inspected as closely as a good one. Reading is tested for number syntax, ranges and
 * header limits; whether a record makes sense as an observation is tested only on the validating
 * side. Inputs meant to straddle a read block are sized from kSampleReadBlock or checked against
 * it.
 */
#include "sample/SampleReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace tilmar;

// Found by argument-dependent lookup, so they live beside SampleRecord.
namespace tilmar {

// Times are compared exactly, without a tolerance, so the tests demand the very double that the
// text stands for. A NaN time would make a record unequal to itself.
bool operator==(const SampleRecord& a, const SampleRecord& b)
{
    return a.leftTime == b.leftTime && a.rightTime == b.rightTime && a.leftFlag == b.leftFlag &&
           a.cause == b.cause;
}

// GoogleTest calls this when a comparison fails. At the stream's default six digits, two times
// that differ further down print alike.
void PrintTo(const SampleRecord& r, std::ostream* out)
{
    *out << "{" << r.leftTime << ", " << r.rightTime << ", " << r.leftFlag << ", " << r.cause
         << "}";
}

} // namespace tilmar

namespace {

struct ReadResult {
    bool ok;
    std::vector<SampleRecord> sample;
    // No test expects -99 from a header, so a reader that left N or K unset cannot pass for one
    // that read 0.
    int N = -99;
    int K = -99;
    std::string error;
};

ReadResult Read(const std::string& text)
{
    std::istringstream in(text);
    ReadResult r;
    r.ok = ReadSample(in, r.sample, r.N, r.K, r.error);
    // Elided or moved, so the vector keeps the capacity that ReadSample gave it; a copy could hold
    // less and would spoil the check on capacity() further down.
    return r;
}

// The last record has a negative cause and so no right endpoint; its rightTime 0 is a filler that
// reading keeps as written.
const std::vector<SampleRecord> kThree = {{0, 5, -1, 1}, {4, 11, 0, 2}, {6.5, 0, 0, -1}};

TEST(ReadSample, AnyWhiteSpaceSeparatesNumbers)
{
    const char* const texts[] = {
        "3 2\n0 5 -1 1\n4 11 0 2\n6.5 0 0 -1\n",
        "3 2 0 5 -1 1 4 11 0 2 6.5 0 0 -1",
        "3\n2\n0\n5\n-1\n1\n4\n11\n0\n2\n6.5\n0\n0\n-1",
        "\t 3\t2\r\n0\t\t5 -1\v1\f4 11\r0 2\n\n\n6.5 0 0 -1\n\n",
        "  3 2 0 5 -1 1\n4 11\n0 2 6.5\n0 0 -1",
    };
    for (const char* text : texts) {
        const ReadResult r = Read(text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.N, 3);
        EXPECT_EQ(r.K, 2);
        EXPECT_EQ(r.sample, kThree) << '"' << text << '"';
    }
}

TEST(ReadSample, NumberFormsOfTheGrammar)
{
    // The last two are the largest finite double and the smallest positive one: a range check that
    // refused subnormals or rounded upwards would fail here.
    const struct {
        const char* text;
        double value;
    } decimals[] = {
        {"5", 5},         {"5.", 5},          {".5", 0.5},        {"1.5e2", 150},
        {"-2E-3", -0.002}, {"+3.25", 3.25},   {"1e+2", 100},      {"-.5", -0.5},
        {"007.50", 7.5},  {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", 4.9e-324},
    };
    for (const auto& d : decimals) {
        // "1.5e2" gives the record 150 10 0 1, with its left time above its right. ReadSample
        // still accepts it, since comparing the two is left to ValidateSample.
        const ReadResult r = Read(std::string("1 1\n") + d.text + " 10 0 1\n");
        ASSERT_TRUE(r.ok) << d.text << ": " << r.error;
        EXPECT_EQ(r.sample[0].leftTime, d.value) << d.text;
    }
    const struct {
        const char* text;
        int value;
    } integers[] = {{"0", 0}, {"+3", 3}, {"-7", -7}, {"0012", 12}, {"2147483647", 2147483647},
                    {"-2147483648", -2147483647 - 1}};
    for (const auto& i : integers) {
        const ReadResult r = Read(std::string("1 1\n0 1 ") + i.text + " 1\n");
        ASSERT_TRUE(r.ok) << i.text << ": " << r.error;
        EXPECT_EQ(r.sample[0].leftFlag, i.value) << i.text;
    }
}

// A number is a whole word: one that runs into a character that cannot
// continue it is malformed, so a misplaced point or letter never shifts the
// rest of the file into the wrong fields.
TEST(ReadSample, NumbersAreWholeWords)
{
    // Cut at the minus sign, "5-3 0 1" would give 5, -3, 0 and 1: a complete record with wrong
    // fields and no error. In the cause cases the bad word ends the input, so even the final field
    // must be checked to its end.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 1\n5-3 0 1", "record 1, field leftTime: \"5-3\" is not a number"},
        {"1 2\n0 5 0 1.5", "record 1, field cause: \"1.5\" is not an integer"},
        {"1 2\n0 5 0 2x", "record 1, field cause: \"2x\" is not an integer"},
        {"1 2\n0 5 0 2e5", "record 1, field cause: \"2e5\" is not an integer"},
        {"1 2\n0 5.5.5 0 2", "record 1, field rightTime: \"5.5.5\" is not a number"},
    };
    for (const auto& c : cases) {
        const ReadResult r = Read(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(ReadSample, NothingAfterTheLastRecordIsExamined)
{
    // The white space that begins each non-empty tail ends the cause. So a line end and then "e5"
    // leaves the cause at 2, while the single word "2e5" is refused above.
    const char* const tails[] = {"", " garbage", "\tabc 1e999 -", " x", "\n\n1 2 3", "\ne5"};
    for (const char* tail : tails) {
        const ReadResult r = Read(std::string("1 2\n0 5 0 2") + tail);
        ASSERT_TRUE(r.ok) << tail << ": " << r.error;
        EXPECT_EQ(r.sample, (std::vector<SampleRecord>{{0, 5, 0, 2}})) << tail;
    }
    const ReadResult empty = Read("0 3 not a record");
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.N, 0);
    EXPECT_EQ(empty.K, 3);
    EXPECT_TRUE(empty.sample.empty());
}

// Every number, whatever its length and wherever the reads split the input,
// reads as the C library's conversion of the same text.
TEST(ReadSample, BlockBoundariesAnywhere)
{
    // snprintf ignores the arguments a form does not use, so one call serves forms with one or two
    // conversions. The left form follows i % 7 and the right one (i / 7) % 7, so 49 records in a
    // row cover all the pairs.
    const char* const forms[] = {"%d", "%d.", ".%d", "-%d.%de-3", "+%dE+2", "%d.%d", "%de1"};
    std::string text = "50000 3\n";
    std::vector<SampleRecord> expected;
    char left[64], right[64];
    for (int i = 0; i < 50000; ++i) {
        std::snprintf(left, sizeof left, forms[i % 7], i, i % 97);
        std::snprintf(right, sizeof right, forms[(i / 7) % 7], i * 31 % 1000, i % 13);
        // For i = 3 the record is "-3.3e-3 93", a line end, then "-1 2 ". Causes run from -1 to 3,
        // within the K = 3 of the header.
        const int flag = i % 3 - 1, cause = i % 5 - 1;
        text += std::string(left) + (i % 2 ? " " : "\t") + right + "\n" + std::to_string(flag) +
                " " + std::to_string(cause) + (i % 11 ? " " : "\r\n");
        expected.push_back({std::strtod(left, nullptr), std::strtod(right, nullptr), flag, cause});
    }
    // Guards the test itself: with a larger block the text could fit into one read and no number
    // would be split.
    ASSERT_GT(text.size(), 3 * kSampleReadBlock);
    const ReadResult r = Read(text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sample, expected);

    // One record at every position around the end of the first block.
    const std::string header = "1 1";
    const std::string record = "-12.5e-1 +3.25E+1 -0 2";
    // The blanks place the 22-byte record at offset start. At 70 bytes before the block's end it
    // lies wholly inside the first block, at 2 past it wholly outside, and in between each of its
    // bytes is once the first of the second block.
    for (size_t start = kSampleReadBlock - 70; start <= kSampleReadBlock + 2; ++start) {
        const ReadResult shifted = Read(header + std::string(start - header.size(), ' ') + record);
        ASSERT_TRUE(shifted.ok) << start << ": " << shifted.error;
        EXPECT_EQ(shifted.sample, (std::vector<SampleRecord>{{-1.25, 32.5, 0, 2}})) << start;
    }
}

TEST(ReadSample, NumbersLongerThanABlock)
{
    const std::string zeros(kSampleReadBlock * 2 + 5, '0');
    // 1.00...01 rounds to 1, and leading zeros count neither against a double nor against the
    // 32-bit range, so the other fields are 0.7, 3 and 1.
    ReadResult r = Read("1 1\n1." + zeros + "1 " + zeros + "7e-1 " + zeros + "3 " + zeros + "1");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.sample, (std::vector<SampleRecord>{{1, 0.7, 3, 1}}));

    // An exponent marker as the last byte of a block, and with its sign.
    for (size_t markerFromEnd : {1, 2}) {
        const std::string header = "1 1\n";
        // Header, "0." and the remaining digits fill the block up to markerFromEnd bytes. With 1
        // the 'e' is its last byte; with 2 the '+' is, and the 5 arrives with the next block.
        const std::string digits(kSampleReadBlock - header.size() - markerFromEnd, '1');
        r = Read(header + "0." + digits.substr(2) + "e+5 2 0 1");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.sample[0].leftTime, std::strtod(("0." + digits.substr(2) + "e+5").c_str(), nullptr));
    }
    // Six bytes and the ones fill the block exactly, so "e+" opens the next one and the input ends
    // without an exponent digit. The message keeps the word's first 40 characters: "0." and 38
    // ones.
    r = Read("1 1\n0." + std::string(kSampleReadBlock - 6, '1') + "e+");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "record 1, field leftTime: \"0." + std::string(38, '1') + "...\" is not a number");
}

TEST(ReadSample, ErrorsNameTheRecordAndTheField)
{
    // A malformed word is quoted, a well-formed number out of range is shown bare. Syntax is
    // judged first: -2147483649x is "not an integer", though its digits are out of range too. The
    // literal after \x01 is split because 'a' and 'b' would otherwise be read as more hex digits.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "header, field N: the input ends before this number"},
        {" \n\t", "header, field N: the input ends before this number"},
        {"2", "header, field K: the input ends before this number"},
        {"x 1", "header, field N: \"x\" is not an integer"},
        {"2.5 1", "header, field N: \"2.5\" is not an integer"},
        {"-1 2", "header, field N: -1 is negative"},
        {"1 -2", "header, field K: -2 is negative"},
        {"1 1000001", "header, field K: 1000001 is above the limit of 1000000 causes"},
        {"2 1000000000\n0 5 0 1\n3 0 0 -1\n",
         "header, field K: 1000000000 is above the limit of 1000000 causes"},
        {"3000000000 1", "header, field N: 3000000000 is outside the range of a 32-bit integer"},
        {"2 1\n0 5 0 1\n0 5 0", "record 2, field cause: the input ends before this number"},
        {"2 1\n0 5 0 1\n", "record 2, field leftTime: the input ends before this number"},
        {"1 1\n0 abc 0 1", "record 1, field rightTime: \"abc\" is not a number"},
        {"1 1\n0 1e 0 1", "record 1, field rightTime: \"1e\" is not a number"},
        {"1 1\n0 1E- 0 1", "record 1, field rightTime: \"1E-\" is not a number"},
        {"1 1\n- 1 0 1", "record 1, field leftTime: \"-\" is not a number"},
        {"1 1\n. 1 0 1", "record 1, field leftTime: \".\" is not a number"},
        {"1 1\ninf 1 0 1", "record 1, field leftTime: \"inf\" is not a number"},
        {"1 1\n0 nan 0 1", "record 1, field rightTime: \"nan\" is not a number"},
        {"1 1\n0x10 1 0 1", "record 1, field leftTime: \"0x10\" is not a number"},
        // Bytes that are not printable ASCII are shown escaped.
        {"1 1\n\x01" "ab\x7f\xc3\xa9 1 0 1",
         "record 1, field leftTime: \"\\x01ab\\x7f\\xc3\\xa9\" is not a number"},
        {"1 1\n0 1 0.5 1", "record 1, field leftFlag: \"0.5\" is not an integer"},
        {"1 1\n0 1 +- 1", "record 1, field leftFlag: \"+-\" is not an integer"},
        {"1 1\n0 1e999 0 1", "record 1, field rightTime: 1e999 is outside the range of a double"},
        {"1 1\n-1e400 1 0 1", "record 1, field leftTime: -1e400 is outside the range of a double"},
        {"1 1\n0 1 2147483648 1",
         "record 1, field leftFlag: 2147483648 is outside the range of a 32-bit integer"},
        {"1 1\n0 1 0 -2147483649x",
         "record 1, field cause: \"-2147483649x\" is not an integer"},
        {"1 1\n0 1 0 1234567890123456789012345678901234567890123456789",
         "record 1, field cause: 1234567890123456789012345678901234567890... is outside the "
         "range of a 32-bit integer"},
    };
    for (const auto& c : cases) {
        const ReadResult r = Read(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

// A header that promises far more records than the input holds is a short
// input, not a request for memory.
TEST(ReadSample, PromisedRecordsAreNotAllocatedAhead)
{
    // A stream that tells its size (a file, a string) reserves no more
    // records than its bytes can hold, at most one per 7 bytes.
    const std::string text = "1000000000 1\n0 5 0 1\n";
    const ReadResult r = Read(text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "record 2, field leftTime: the input ends before this number");
    // The text has 21 bytes, so the bound is 21 / 7 + 1 = 4 records. Seven bytes are four
    // one-digit numbers and three separators.
    EXPECT_LE(r.sample.capacity(), text.size() / 7 + 1);

    // One that cannot tell (a pipe) starts small and grows with the records.
    struct PipeBuffer : std::stringbuf {
        explicit PipeBuffer(const std::string& s) : std::stringbuf(s) {}
        // The -1 makes tellg() fail as on a pipe, while reading characters still works.
        pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return -1; }
    } pipe(text);
    std::istream piped(&pipe);
    std::vector<SampleRecord> sample;
    int N = 0, K = 0;
    std::string error;
    EXPECT_FALSE(ReadSample(piped, sample, N, K, error));
    EXPECT_LE(sample.capacity(), 1u << 16);

    // The most causes a sample may declare are still read.
    EXPECT_TRUE(Read("1 1000000\n0 5 0 1000000\n").ok);
}

TEST(ValidateSample, EveryKindOfObservationPasses)
{
    // Interval, right endpoint only, left endpoint only (rightTime unused),
    // and a right endpoint only whose unused leftTime lies after it.
    const std::vector<SampleRecord> good = {
        {1, 2, 0, 1}, {0, 3, -1, 2}, {5, 0, 7, -1}, {9, 3, -5, 2}, {-1, 1e300, 0, 1}};
    std::string error;
    // The signs of leftFlag and cause select the endpoints, not their size: 7 serves as 0 does,
    // and -5 as -1.
    EXPECT_TRUE(ValidateSample(good.data(), static_cast<int>(good.size()), 2, error)) << error;
    // An empty vector's data() may be null, so null with a count of 0 has to pass.
    EXPECT_TRUE(ValidateSample(nullptr, 0, 0, error)) << error;
}

TEST(ValidateSample, TheFirstBadRecordIsNamed)
{
    // Cause 0 is refused because it is neither negative, meaning no right endpoint, nor in 1..K.
    // With K = 0 that range would read 1..0, hence the separate wording. Equal times fail too.
    const struct {
        SampleRecord bad;
        int K;
        const char* error;
    } cases[] = {
        {{1, 2, -1, -1}, 2,
         "record 3, fields leftFlag and cause: both are negative, so the record has neither "
         "endpoint"},
        {{1, 2, 0, 0}, 2, "record 3, field cause: 0 is not a cause in 1..2"},
        {{1, 2, -1, 3}, 2, "record 3, field cause: 3 is not a cause in 1..2"},
        {{1, 2, 0, 1}, 0, "record 3, field cause: 1 is not a cause, K is 0"},
        {{2, 2, 0, 1}, 2, "record 3, field rightTime: 2 is not greater than leftTime 2"},
        {{2.5, 1e-5, 1, 2}, 2, "record 3, field rightTime: 1e-005 is not greater than leftTime 2.5"},
    };
    for (const auto& c : cases) {
        // Records 1 and 2 are good for every K, record 4 is bad for every K.
        const std::vector<SampleRecord> sample = {
            {1, 0, 0, -1}, {3, 0, 2, -7}, c.bad, {0, 0, -1, -1}};
        std::string error;
        // Records 1 and 2 have a right time below their left one, which must be passed over
        // because their causes are negative.
        EXPECT_FALSE(ValidateSample(sample.data(), 4, c.K, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
