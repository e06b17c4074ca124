#pragma once
// The one place where numbers become text and fields get their width. Every
// report, listing and progress line of the program formats through here.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tilmar {

// Appends `value` as the %g conversion with 6 significant digits writes it
// (fixed notation unless the decimal exponent is below -4 or at least 6,
// trailing zeros and a trailing point dropped), except that an exponent is
// written with its sign and at least three digits: 1e+100, 6.10352e-005.
// Every report of the solver uses the 6 digits; a summary that must show a
// value to the last digit asks for more (at most 17).
void AppendDouble(std::string& out, double value, int significantDigits = 6);
std::string FormatDouble(double value, int significantDigits = 6);

// Appends `value` in the shortest form that reads back to the same double
// (std::to_chars), as R writes numbers: Inf, -Inf, and NA for a NaN.
void AppendShortest(std::string& out, double value);
std::string Shortest(double value);

// Appends `field` right-aligned in `width` characters: blanks on the left,
// never cut when longer.
void AppendPadded(std::string& out, std::string_view field, int width);
std::string Pad(std::string_view field, int width);

// Writes `line`, a newline and flushes: every line of the output ends so.
void WriteLine(std::ostream& out, std::string_view line);

// Input text as a message shows it: printable ASCII as it is, every other
// byte (a control character, a NUL, a CR, a byte of a multi-byte character)
// as \xHH, so that no input can send control characters to a terminal or
// cut a message short. At most `limit` bytes are shown, then "...".
std::string ShowBytes(std::string_view text, std::size_t limit = 40);
// The same in double quotes, as a message shows a label or a field.
std::string ShowQuoted(std::string_view text);

} // namespace tilmar
