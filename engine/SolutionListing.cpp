#include "engine/SolutionListing.h"

#include "text/OutputLayout.h"
#include "text/TextFormat.h"

#include <ostream>
#include <string>

void WriteSolutionListing(std::ostream& out, int distCount, const int* distSize, ConstDist dist)
{
    std::string line;
    for (int k = 0; k < distCount; ++k) {
        line += OutputLayout::SolutionHeader(k + 1);
        for (int j = 0; j < distSize[k]; ++j) {
            AppendPadded(line, FormatDouble(dist[k][j]), OutputLayout::kValueWidth);
            WriteLine(out, line);
            line.clear();
        }
    }
    // What is left is the header of a last cause with no values.
    if (!line.empty()) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.flush();
    }
}
