/*
 * Checks decimal parsing and the numeric argument scans against known results. The first test
 * builds fixed and random texts, parses each one and compares the double bit for bit with strtod.
 * The other two run tables of texts through the scans, presetting the target before each call so
 * that an untouched setting can be told from a parsed one.
 */
#include "sample/DecimalNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace tilmar;

namespace {

// Every number of the grammar converts to the correctly rounded double, as
// the C library's conversion gives it: short ones by the exact fast path,
// long ones and large exponents by the general conversion.
TEST(ParseDecimal, RoundsAsTheCLibrary)
{
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 random(7);
    auto digits = [&](int most) {
        std::string text(std::uniform_int_distribution<int>(0, most)(random), '0');
        for (char& c : text)
            c = static_cast<char>('0' + random() % 10);
        return text;
    };
    // Edge cases of rounding: 9007199254740993 is 2^53 + 1, halfway between two doubles, and must
    // go to the even 9007199254740992. The last two are subnormal, and a zero stays in range even
    // with exponent -400.
    std::vector<std::string> texts = {"9007199254740992", "9007199254740993", "9007199254740993e-22",
                                      "1e22", "1e23", "123456789012345678e-5", "0.1", "-0",
                                      "-0.0e-400", "4.9406564584124654e-324", "1.5e-323"};
    for (int i = 0; i < 100000; ++i) {
        std::string text = random() % 3 == 0 ? "-" : random() % 5 == 0 ? "+" : "";
        const std::string integer = std::string(random() % 3, '0') + digits(random() % 2 ? 6 : 20);
        const std::string fraction = random() % 4 ? digits(random() % 2 ? 6 : 22) : "";
        // A number needs at least one digit, before or after the point.
        if (integer.empty() && fraction.empty())
            continue;
        text += integer;
        // With no fraction the point is optional, so both "12" and "12." occur.
        if (!fraction.empty() || integer.empty() || random() % 2)
            text += '.';
        text += fraction;
        if (random() % 2) {
            text += random() % 2 ? 'e' : 'E';
            // At most 22 digits on either side of the point and exponents within 30 keep every
            // random value far from overflow and underflow, as the inRange check below requires.
            text += std::to_string(std::uniform_int_distribution<int>(-30, 30)(random));
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const char* first = text.data();
        const char* last = first + text.size();
        const char* greedyEnd;
        double value = 0;
        bool inRange = false;
        ASSERT_EQ(ParseDecimal(first, last, greedyEnd, value, inRange), last) << text;
        ASSERT_TRUE(inRange) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        // Comparing bytes also catches a lost sign of zero, since -0.0 == 0.0 holds.
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << text << ": " << value << " instead of " << expected;
    }
}

// The -a and -n argument scans: a leading number is taken, anything else
// leaves the setting as it was.
TEST(NumericArgument, DecimalTakesTheLeadingNumber)
{
    // An incomplete exponent is dropped, so "1e+" gives 1, and "0x10" stops at the x. Expecting
    // 0.001 means nothing was taken.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0.01", 0.01},  {" \t0.01", 0.01}, {"0.5e-3", 0.0005}, {"-2E+2x", -200},
        {"5.", 5},       {".5", 0.5},       {"+3", 3},          {"1e", 1},
        {"1e+", 1},      {"7.5.5", 7.5},    {"0x10", 0},        {"1e999", HUGE_VAL},
        {"abc", 0.001},  {"", 0.001},       {"-f", 0.001},      {".", 0.001},
        {"-", 0.001},    {"inf", 0.001},    {"nan", 0.001},     {"e5", 0.001},
    };
    for (const auto& c : cases) {
        double value = 0.001;
        ScanDecimalArgument(c.text, value);
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
}

// Integers stop at the first non-digit, so "1e3" gives 1, and values beyond int clamp to its
// limits.
TEST(NumericArgument, IntegerTakesTheLeadingInteger)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},          {"12abc", 12},      {" -7", -7},        {"+5", 5},
        {"3.9", 3},          {"1e3", 1},         {"abc", 100},       {"", 100},
        {"-", 100},          {"+", 100},         {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        int value = 100;
        ScanIntegerArgument(c.text, value);
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
}

} // namespace
