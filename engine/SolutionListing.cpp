#include "engine/SolutionListing.h"

#include "text/OutputLayout.h"
#include "text/TextFormat.h"

#include <cstring>
#include <ostream>
#include <string>

namespace tilmar::icm {

void WriteSolutionListing(std::ostream& out, int distCount, const int* distSize, ConstDist dist)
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

} // namespace tilmar::icm
