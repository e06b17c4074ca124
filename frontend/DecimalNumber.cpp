/*
 * Recognises signed integers and decimals at the start of a character range and converts them. The
 * scanners return the end of the number, or the start when there is none. The converters do not
 * confirm that the whole range is a number, so they need a non-empty range that a scanner has
 * accepted. The argument functions do both steps on a C string, ignore what follows the number and
 * leave the value alone when there is none.
 */
#include "frontend/DecimalNumber.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipSign(const char* first, const char* last)
{
    return first != last && (*first == '+' || *first == '-') ? first + 1 : first;
}

const char* SkipDigits(const char* first, const char* last)
{
    while (first != last && IsDigit(*first))
        ++first;
    return first;
}

const char* SkipWhiteSpace(const char* text)
{
    while (IsWhiteSpace(*text))
        ++text;
    return text;
}

} // namespace

const char* ScanInteger(const char* first, const char* last)
{
    const char* digits = SkipSign(first, last);
    const char* end = SkipDigits(digits, last);
    return end == digits ? first : end;
}

// `greedyEnd` also covers an exponent that was begun but has no digits: for "12e+x" the result
// ends after "12", `greedyEnd` after "12e+".
const char* ScanDecimal(const char* first, const char* last, const char*& greedyEnd)
{
    const char* integerPart = SkipSign(first, last);
    const char* end = SkipDigits(integerPart, last);
    bool hasDigits = end != integerPart;
    if (end != last && *end == '.') {
        const char* fraction = end + 1;
        end = SkipDigits(fraction, last);
        // Digits on either side of the point suffice: "5." and ".5" pass, "." does not.
        hasDigits = hasDigits || end != fraction;
    }
    if (!hasDigits) {
        greedyEnd = first;
        return first;
    }
    greedyEnd = end;
    if (end != last && (*end == 'e' || *end == 'E')) {
        const char* exponent = SkipSign(end + 1, last);
        const char* exponentEnd = SkipDigits(exponent, last);
        if (exponentEnd == exponent) {
            greedyEnd = exponent;
            return end;
        }
        end = exponentEnd;
        greedyEnd = end;
    }
    return end;
}

bool IntegerValue(const char* first, const char* last, int& value)
{
    const bool negative = *first == '-';
    const char* digit = SkipSign(first, last);
    // Accumulate the magnitude; past the range of int only the fact counts.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; digit != last; ++digit) {
        magnitude = magnitude * 10 + (*digit - '0');
        // Checked after each digit, so the magnitude stays far below overflow of long long however
        // long the input is.
        if (magnitude > limit)
            return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

bool DecimalValue(const char* first, const char* last, double& value)
{
    // std::from_chars accepts a leading minus but no plus.
    if (*first == '+')
        ++first;
    return std::from_chars(first, last, value).ec == std::errc();
}

void ScanDecimalArgument(const char* text, double& value)
{
    text = SkipWhiteSpace(text);
    const char* greedyEnd;
    const char* end = ScanDecimal(text, text + std::strlen(text), greedyEnd);
    // The copy ends where the scan did, so strtod reads "0x10" as 0, not as hexadecimal 16.
    if (end != text)
        value = std::strtod(std::string(text, end).c_str(), nullptr);
}

void ScanIntegerArgument(const char* text, int& value)
{
    text = SkipWhiteSpace(text);
    const char* end = ScanInteger(text, text + std::strlen(text));
    if (end == text)
        return;
    // Out of range saturates by sign: "-99999999999" gives INT_MIN.
    if (!IntegerValue(text, end, value))
        value = *text == '-' ? INT_MIN : INT_MAX;
}
