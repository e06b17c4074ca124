/*
 * Checks number formatting, padding and line writing against fixed strings, then compares
 * FormatDouble with snprintf over many generated doubles. The expected form is that of %.6g,
 * except that an exponent has at least three digits.
 */
#include "text/TextFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <limits>
#include <sstream>

using namespace tilmar;

TEST(TextFormat, DoublesAsSixDigitGeneralWithThreeDigitExponent)
{
    // The cases sit on the edges of the format: 0.0001 stays fixed while 0.00001 takes an
    // exponent, and 999999.5 rounds up to a seventh digit and so becomes 1e+006.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {3.0, "3"},
        {1.25, "1.25"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e100, "1e+100"},
        {6.103515625e-05, "6.10352e-005"},
        {1e6, "1e+006"},
        {123456789.0, "1.23457e+008"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {100000.0, "100000"},
        {999999.5, "1e+006"},
        {-2.5e-300, "-2.5e-300"},
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {5e-324, "4.94066e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDouble(c.value), c.text) << c.text;
}

TEST(TextFormat, MoreDigitsOnRequest)
{
    EXPECT_EQ(FormatDouble(-136.98811598283357, 15), "-136.988115982834");
    EXPECT_EQ(FormatDouble(1.0 / 3.0, 17), "0.33333333333333331");
    EXPECT_EQ(FormatDouble(1e-7, 15), "1e-007");
    // A request for more than 17 digits gives the same text as 17, which is enough to tell any two
    // doubles apart.
    EXPECT_EQ(FormatDouble(0.1, 99), FormatDouble(0.1, 17));
    EXPECT_EQ(FormatDouble(0.5, 1), "0.5");
}

TEST(TextFormat, PaddingFillsOnTheLeftAndNeverCuts)
{
    EXPECT_EQ(Pad("0.5", 6), "   0.5");
    EXPECT_EQ(Pad("solution{", 14), "     solution{");
    // Twelve characters in a width of 6 come back whole.
    EXPECT_EQ(Pad("1.23457e+008", 6), "1.23457e+008");
    EXPECT_EQ(Pad("", 3), "   ");
    EXPECT_EQ(Pad("x", 0), "x");
}

TEST(TextFormat, WriteLineEndsWithNewline)
{
    std::ostringstream out;
    WriteLine(out, "K: 2");
    WriteLine(out, "");
    EXPECT_EQ(out.str(), "K: 2\n\n");
}

// The digits are those of the C library's %.6g for every kind of double: any
// bit pattern (not-a-numbers and subnormals among them), values whose seventh
// digit is a 5 to be rounded, and decimal fractions.
TEST(TextFormat, DoublesMatchTheCLibrarysSixDigitGeneral)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(2024);
    auto expected = [](double value) {
        char text[64];
        std::string s(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%.6g", value)));
        // Widens the exponent to three digits. For "1e-05", e is 1 and two digits follow the sign,
        // so one zero goes in at index 3, giving "1e-005"; "1e+100" is left alone, and "inf" and
        // "nan" have no e.
        const size_t e = s.find('e');
        if (e != std::string::npos && s.size() - e - 2 < 3)
            s.insert(e + 2, 3 - (s.size() - e - 2), '0');
        return s;
    };
    for (int i = 0; i < 100000; ++i) {
        // Six random digits and then a 5, such as 1234565, lie halfway between two six-digit
        // results. The power of ten, from -20 to 19, moves this through fixed and exponent forms.
        const double tie = static_cast<double>(100000 + random() % 900000) * 10 + 5;
        const int exponent = static_cast<int>(random() % 40) - 20;
        for (const double value : {std::bit_cast<double>(random()), tie * std::pow(10.0, exponent),
                                   static_cast<double>(random() % 100000000) / 1000.0}) {
            // Stops at the first mismatch and prints the value in hexadecimal, which shows its
            // exact bits.
            ASSERT_EQ(FormatDouble(value), expected(value)) << std::hexfloat << value;
        }
    }
}
