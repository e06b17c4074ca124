// A caller of the installed library: reads a CSV table of left,right,cause
// (NA for an absent value), estimates, and writes the estimate table as
// tilmar-exact writes it.
//
//   estimate FILE.csv

#include <tilmar/Estimate.h>
#include <tilmar/Version.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double Field(const std::string& text)
{
    // NaN stands for an absent endpoint.
    return text == "NA" ? NAN : std::stod(text);
}

std::string Shortest(double value)
{
    // std::to_chars would write "inf" in lower case, while the table has "Inf".
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    // The shortest form of a double takes at most 24 characters. std::to_chars adds no terminating
    // null, so the string is built from the returned end pointer.
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Headers that are too old stop the build here.
    static_assert(TILMAR_VERSION_NUMBER >= 500, "tilmar 0.5 or later");
    if (argc != 2)
        return 1;
    std::ifstream in(argv[1]);
    std::string line;
    std::getline(in, line); // the header
    tilmar::Observations data;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string left, right, cause;
        std::getline(row, left, ',');
        std::getline(row, right, ',');
        std::getline(row, cause, ',');
        data.left.push_back(Field(left));
        data.right.push_back(Field(right));
        // Cause 0 stands for an absent cause.
        data.cause.push_back(cause == "NA" ? 0 : std::stoi(cause));
        // Follows the largest cause number, not the number of different causes: a table with
        // causes 1 and 3 needs a count of 3.
        data.causeCount = std::max(data.causeCount, data.cause.back());
    }
    try {
        const tilmar::Fit fit = tilmar::EstimateIncidence(data);
        std::printf("cause,left,right,mass,cif\r\n");
        for (const tilmar::CauseEstimate& cause : fit.causes)
            for (const tilmar::AtomEstimate& atom : cause.atoms)
                std::printf("%s,%s,%s,%s,%s\r\n", cause.name.c_str(), Shortest(atom.left).c_str(),
                            Shortest(atom.right).c_str(), Shortest(atom.mass).c_str(), Shortest(atom.cif).c_str());
        // The table is written in either case; status 2 tells a fit that did not converge from a
        // wrong argument count or refused data, which give 1.
        return fit.outcome == tilmar::Outcome::Converged ? 0 : 2;
    } catch (const tilmar::InputError& error) {
        std::fprintf(stderr, "estimate: %s\n", error.what());
        return 1;
    }
}
