#include "text/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

namespace tilmar {

void AppendDouble(std::string& out, double value, int significantDigits)
{
    // The general format with a precision is the %g conversion, digit for
    // digit, without the cost of a format string and the locale.
    char text[40];
    const int length = static_cast<int>(
        std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                      std::clamp(significantDigits, 1, 17)).ptr - text);
    const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<size_t>(length)));
    if (e == nullptr) {
        out.append(text, static_cast<size_t>(length));
        return;
    }
    // Widen the exponent to three digits: "e-05" becomes "e-005".
    const size_t mantissaAndSign = static_cast<size_t>(e - text) + 2;
    const size_t digits = static_cast<size_t>(length) - mantissaAndSign;
    out.append(text, mantissaAndSign);
    if (digits < 3)
        out.append(3 - digits, '0');
    out.append(text + mantissaAndSign, digits);
}

std::string FormatDouble(double value, int significantDigits)
{
    std::string text;
    AppendDouble(text, value, significantDigits);
    return text;
}

void AppendPadded(std::string& out, std::string_view field, int width)
{
    if (width > 0 && field.size() < static_cast<size_t>(width))
        out.append(static_cast<size_t>(width) - field.size(), ' ');
    out.append(field);
}

std::string Pad(std::string_view field, int width)
{
    std::string text;
    AppendPadded(text, field, width);
    return text;
}

void WriteLine(std::ostream& out, std::string_view line)
{
    // write, put and flush in turn, under one sentry: the same bytes, the
    // same flush after every line and the same state bits on a failure
    // (badbit, then failbit from the calls that would have followed), without
    // three sentries and three checks of the stream per line.
    const std::ostream::sentry ready(out);
    if (!ready)
        return;
    std::streambuf& buffer = *out.rdbuf();
    try {
        const auto size = static_cast<std::streamsize>(line.size());
        if (buffer.sputn(line.data(), size) != size ||
            std::ostream::traits_type::eq_int_type(buffer.sputc('\n'), std::ostream::traits_type::eof())) {
            out.setstate(std::ios::badbit);
            out.setstate(std::ios::failbit);
            return;
        }
        if (buffer.pubsync() == -1)
            out.setstate(std::ios::badbit);
    } catch (...) {
        // A buffer that throws: badbit, and the exception passed on when
        // the stream throws on badbit, as write, put and flush do.
        const bool passOn = (out.exceptions() & std::ios::badbit) != 0;
        try {
            out.setstate(std::ios::badbit);
        } catch (const std::ios_base::failure&) {
        }
        if (passOn)
            throw;
    }
}

void AppendShortest(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NA";
    } else if (std::isinf(value)) {
        out += value > 0 ? "Inf" : "-Inf";
    } else {
        char text[32];
        const char* end = std::to_chars(text, text + sizeof text, value).ptr;
        out.append(text, static_cast<size_t>(end - text));
    }
}

std::string Shortest(double value)
{
    std::string text;
    AppendShortest(text, value);
    return text;
}

std::string ShowBytes(std::string_view text, std::size_t limit)
{
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        }
    }
    if (text.size() > limit)
        shown += "...";
    return shown;
}

std::string ShowQuoted(std::string_view text)
{
    std::string quoted(1, '"');
    quoted += ShowBytes(text);
    quoted += '"';
    return quoted;
}

} // namespace tilmar
