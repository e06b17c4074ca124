#pragma once
// The one place where numbers become text and fields get their width. Every
// report, listing and progress line of the program formats through here.

#include <iosfwd>
#include <string>
#include <string_view>

// Appends `value` as the %g conversion with 6 significant digits writes it
// (fixed notation unless the decimal exponent is below -4 or at least 6,
// trailing zeros and a trailing point dropped), except that an exponent is
// written with its sign and at least three digits: 1e+100, 6.10352e-005.
// Every report of the solver uses the 6 digits; a summary that must show a
// value to the last digit asks for more (at most 17).
void AppendDouble(std::string& out, double value, int significantDigits = 6);
std::string FormatDouble(double value, int significantDigits = 6);

// Appends `field` right-aligned in `width` characters: blanks on the left,
// never cut when longer.
void AppendPadded(std::string& out, std::string_view field, int width);
std::string Pad(std::string_view field, int width);

// Writes `line`, a newline and flushes: every line of the output ends so.
void WriteLine(std::ostream& out, std::string_view line);
