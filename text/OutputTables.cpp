#include "text/OutputTables.h"

#include "text/OutputLayout.h"
#include "text/TextFormat.h"

#include <charconv>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tilmar {

void WriteGridTables(std::ostream& out, int K, const double* time, int timeSize,
                     const std::function<const int*(int)>& distIndexOf)
{
    WriteLine(out, std::string(OutputLayout::kCauseCount) + std::to_string(K));
    WriteLine(out, OutputLayout::kGrid);
    constexpr int width = OutputLayout::kGridWidth;
    // The grid and the index maps have a line per grid time: each is made in
    // place in one buffer, its field right-aligned in kGridWidth, the padding
    // written in front of the number (AppendPadded's layout).
    std::string field;
    char line[64];
    auto padded = [&line](const char* text, size_t length) {
        const size_t pad = length < static_cast<size_t>(width) ? width - length : 0;
        std::memset(line, ' ', pad);
        std::memcpy(line + pad, text, length);
        return std::string_view(line, pad + length);
    };
    for (int j = 0; j < timeSize; ++j) {
        field.clear();
        AppendDouble(field, time[j]);
        if (field.size() + width > sizeof line) {
            std::string wide;
            AppendPadded(wide, field, width);
            WriteLine(out, wide);
            continue;
        }
        WriteLine(out, padded(field.data(), field.size()));
    }
    for (int k = 0; k < K; ++k) {
        WriteLine(out, OutputLayout::IndexMapTitle(k + 1));
        const int* index = distIndexOf(k);
        for (int j = 0; j < timeSize; ++j) {
            char digits[16];
            const int shown = index[j] + 1;
            const char* end = std::to_chars(digits, digits + sizeof digits, shown).ptr;
            WriteLine(out, padded(digits, static_cast<size_t>(end - digits)));
        }
    }
}

void WriteSolutionListing(std::ostream& out, int distCount, const int* distSize, const double* const* dist)
{
    std::string line;
    // A cause's values are cumulative, so long runs of them are equal: the
    // text of the last value is kept and reused while the value stays the
    // same (the same bits, so the same text).
    std::string field;
    double shown = 0.0;
    bool haveShown = false;
    for (int k = 0; k < distCount; ++k) {
        line += OutputLayout::SolutionHeader(k + 1);
        for (int j = 0; j < distSize[k]; ++j) {
            const double value = dist[k][j];
            if (!haveShown || std::memcmp(&value, &shown, sizeof value) != 0) {
                field.clear();
                AppendPadded(field, FormatDouble(value), OutputLayout::kValueWidth);
                shown = value;
                haveShown = true;
            }
            if (line.empty()) {
                WriteLine(out, field);
            } else {
                line += field;
                WriteLine(out, line);
                line.clear();
            }
        }
    }
    // What is left is the header of a last cause with no values.
    if (!line.empty()) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.flush();
    }
}

} // namespace tilmar
