#include "engine/SolutionListing.h"

#include "text/TextFormat.h"

#include <ostream>
#include <string>

void WriteSolutionListing(std::ostream& out, int distCount, const int* distSize, ConstDist dist)
{
    std::string line;
    for (int k = 0; k < distCount; ++k) {
        AppendPadded(line, "solution{", 14);
        line += std::to_string(k + 1);
        line += "}:";
        for (int j = 0; j < distSize[k]; ++j) {
            AppendPadded(line, FormatDouble(dist[k][j]), 14);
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
