/*
 * Calls the two argument scans directly, without running the program. Each case presets a
 * variable, scans a text into it and compares the result exactly. The presets, 0.001 and 100,
 * differ from every number the texts hold, so an untouched variable cannot pass for a scanned one.
 */
#include "frontend/DecimalNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// The -a and -n argument scans: a leading number is taken, anything else
// leaves the setting as it was.
TEST(NumericArgument, DecimalTakesTheLeadingNumber)
{
    // An exponent without digits is left unread, so "1e+" gives 1. "0x10" stops at the x and gives
    // 0, and "inf" and "nan" do not count as numbers.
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

TEST(NumericArgument, IntegerTakesTheLeadingInteger)
{
    // Values out of range stop at the nearest limit of int.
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
