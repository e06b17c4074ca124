/*
 * Reads integers and decimal numbers from text by hand-written scans over a bounded range.
 * ParseInteger and ParseDecimal do the work and report the outcome in two parts: the returned end
 * says how much text was a number, and the range flag says whether the value was stored.
 * WholeDecimal and the two argument scans sit on top of them and differ in how they treat trailing
 * text and values out of range. No state is kept between calls.
 */
#include "sample/DecimalNumber.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace tilmar {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char* SkipSign(const char* first, const char* last)
{
    return first != last && (*first == '+' || *first == '-') ? first + 1 : first;
}

const char* SkipWhiteSpace(const char* text)
{
    // The terminating zero is not white space, so the loop stops at the end of the text.
    while (IsWhiteSpace(*text))
        ++text;
    return text;
}

} // namespace

const char* ParseInteger(const char* first, const char* last, int& value, bool& inRange)
{
    // The sign is settled before the digits because the negative range reaches one further: with a
    // 32-bit int, -2147483648 fits and 2147483648 does not.
    const bool negative = first != last && *first == '-';
    const char* digits = SkipSign(first, last);
    // The magnitude stops growing past the range of int; only that fact counts.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    inRange = true;
    const char* p = digits;
    for (; p != last && IsDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) {
            inRange = false;
            // Falling back to the limit keeps the next multiplication by ten within long long, so
            // a number of any length is still scanned to its last digit.
            magnitude = limit;
        }
    }
    if (p == digits)
        return first;
    if (inRange)
        value = static_cast<int>(negative ? -magnitude : magnitude);
    return p;
}

const char* ParseDecimal(const char* first, const char* last, const char*& greedyEnd,
                         double& value, bool& inRange)
{
    const char* mantissa = SkipSign(first, last);
    const char* p = mantissa;
    while (p != last && *p == '0')
        ++p;
    // The significant digits; past the 19th they wrap around, and such
    // numbers take the general conversion below.
    unsigned long long digits = 0;
    const char* integerDigits = p;
    for (; p != last && IsDigit(*p); ++p)
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
    long long count = p - integerDigits;
    bool hasDigits = p != mantissa;
    long long exponent = 0;
    if (p != last && *p == '.') {
        const char* fraction = ++p;
        // With nothing but zeros before the point, zeros after it are not significant either, yet
        // they still move the exponent: 0.00012 gives digits 12, count 2 and exponent -5.
        if (count == 0)
            while (p != last && *p == '0')
                ++p;
        const char* fractionDigits = p;
        for (; p != last && IsDigit(*p); ++p)
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
        count += p - fractionDigits;
        exponent -= p - fraction;
        hasDigits = hasDigits || p != fraction;
    }
    greedyEnd = p;
    if (!hasDigits)
        return first;

    const char* end = p;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* e = SkipSign(p + 1, last);
        const char* exponentDigits = e;
        long long written = 0;
        for (; e != last && IsDigit(*e); ++e)
            if (written < 100000)
                written = written * 10 + (*e - '0');
        greedyEnd = e;
        if (e != exponentDigits) {
            exponent += p[1] == '-' ? -written : written;
            end = e;
        }
    }

    // Most numbers have few significant digits and a small decimal exponent:
    // then the digits and the power of ten are both exact doubles, and one
    // multiplication or division rounds the value correctly.
    static const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // The count is tested as well as the digits, since a longer number may have wrapped around to
    // a small value. For example, 12.5 has digits 125 and exponent -1, and is computed as 125 /
    // 10; dividing avoids the inexact 0.1.
    if (count <= 19 && digits <= (1ull << 53) && exponent >= -22 && exponent <= 22) {
        const double exact = static_cast<double>(digits);
        const double magnitude =
            exponent < 0 ? exact / kPowersOfTen[-exponent] : exact * kPowersOfTen[exponent];
        value = *first == '-' ? -magnitude : magnitude;
        inRange = true;
        return end;
    }
    // from_chars accepts a minus sign but no plus sign, so a plus is stepped over. It leaves the
    // value unchanged when the result is out of range.
    inRange = std::from_chars(*first == '+' ? first + 1 : first, end, value).ec == std::errc();
    return end;
}

bool WholeDecimal(std::string_view text, double& number)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const char* greedyEnd = nullptr;
    bool inRange = false;
    return !text.empty() && ParseDecimal(first, last, greedyEnd, number, inRange) == last && greedyEnd == last &&
           inRange;
}

void ScanDecimalArgument(const char* text, double& value)
{
    text = SkipWhiteSpace(text);
    const char* greedyEnd;
    double parsed;
    bool inRange;
    const char* end = ParseDecimal(text, text + std::strlen(text), greedyEnd, parsed, inRange);
    // Only the accepted characters are copied for strtod, which needs a terminated string and
    // could otherwise read on past the end found here. 1e999 becomes infinity this way.
    if (end != text)
        value = inRange ? parsed : std::strtod(std::string(text, end).c_str(), nullptr);
}

void ScanIntegerArgument(const char* text, int& value)
{
    text = SkipWhiteSpace(text);
    int parsed;
    bool inRange;
    const char* end = ParseInteger(text, text + std::strlen(text), parsed, inRange);
    if (end != text)
        value = inRange ? parsed : *text == '-' ? INT_MIN : INT_MAX;
}

} // namespace tilmar
