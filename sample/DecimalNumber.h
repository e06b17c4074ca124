#pragma once

#include <string_view>

namespace tilmar {

// The one grammar for the numbers of the program's texts: the sample file and
// the numeric option arguments.
//
// An integer is an optional sign and decimal digits. A decimal number is an
// optional sign, digits with an optional '.' and fraction (5, 5., .5; at
// least one digit), and an optional exponent: e or E, an optional sign and
// digits. There is no inf, nan or hexadecimal form. A number ends at the first
// character that cannot continue it.

// The white space that separates numbers: blank, tab, line feed, vertical
// tab, form feed, carriage return.
inline bool IsWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Scans the longest integer at the start of [first, last) and returns its
// end, or `first` when the text does not begin with one. `inRange` tells
// whether its value lies in the range of int; `value` receives it then.
const char* ParseInteger(const char* first, const char* last, int& value, bool& inRange);

// Scans the longest decimal number at the start of [first, last) and returns
// its end, or `first` when the text does not begin with one. `greedyEnd`
// receives where a scan stops that takes every character that may still
// continue the number: beyond the returned end when an exponent marker has no
// digits ("1e", "2E+"), otherwise equal to it. `inRange` tells whether the
// number, rounded to nearest, is a double (neither too large nor a non-zero
// value too small); `value` receives it then.
const char* ParseDecimal(const char* first, const char* last, const char*& greedyEnd,
                         double& value, bool& inRange);

// Whether the whole text is one decimal number within the range of double;
// `number` receives it.
bool WholeDecimal(std::string_view text, double& number);

// The scans of the numeric option arguments: leading white space is skipped,
// the longest leading number is taken and the rest of the text ignored. When
// the text does not begin with a number, `value` keeps its value. A decimal
// out of range becomes an infinity or zero, as the C library's conversion
// makes it; an integer out of range becomes the nearest int.
void ScanDecimalArgument(const char* text, double& value);
void ScanIntegerArgument(const char* text, int& value);

} // namespace tilmar
