#pragma once
// The layout of tilmar's output stream, in one place: the writers of the
// tables report and the solution listing (text/OutputTables.cpp), of the
// classes (model/TablesReport.cpp) and of the iteration reports
// (engine/Reports.cpp), and the reader of them all in tilmar-results
// (programs/results/OutputParser.cpp) take their titles and widths from here.
//
//   K: 2                  the number of causes
//   T:                    the grid, one time a line in kGridWidth
//      0.5
//   distIndex{1}:         per cause, a line per grid time: the 1-based
//        1                support position in kGridWidth, 0 where none
//   needLagrangian: 0     with full output: the flag, the class lists
//   Ni::                  (headings in kGridWidth, each field a blank and
//        i     n          kClassField), the iteration blocks and the
//       1     2           convergence table
//   iteration(1).GCM(1)::
//   conv::
//        solution{1}:  6.10352e-005    per cause: the header without line
//             0.6                     end, then one value a line, each in
//                                     kValueWidth

#include "text/TextFormat.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tilmar {

namespace OutputLayout {

inline constexpr std::string_view kCauseCount = "K: ";
inline constexpr std::string_view kGrid = "T: ";
inline constexpr std::string_view kLagrangian = "needLagrangian: ";
inline constexpr std::string_view kNi = "Ni::";
inline constexpr std::string_view kConvergence = "conv::";

// Grid times, index map entries and class list headings.
inline constexpr int kGridWidth = 6;
// A class list field, after its blank.
inline constexpr int kClassField = 5;
// Solution values, and the headings of the iteration tables.
inline constexpr int kValueWidth = 14;
// An iteration table cell, after its blank.
inline constexpr int kCellWidth = 13;
// The inHull heading, and its flag after a blank.
inline constexpr int kFlagHeading = 8;
inline constexpr int kFlagField = 7;
// The convergence table: phi, then alpha and stepSize, each a blank and 11.
inline constexpr int kPhiWidth = 8;
inline constexpr int kRateHeading = 12;
inline constexpr int kRateField = 11;

inline std::string Numbered(std::string_view before, int number, std::string_view after)
{
    std::string title(before);
    title += std::to_string(number);
    title += after;
    return title;
}

inline constexpr std::string_view kIndexMapWord = "distIndex{";
inline std::string IndexMapTitle(int cause) { return Numbered(kIndexMapWord, cause, "}:"); }
inline std::string NkiTitle(int cause) { return Numbered("Nki(", cause, ")::"); }
inline std::string NkijTitle(int cause) { return Numbered("Nkij(", cause, ")::"); }

// "iteration(3).GCM(1)::", block "GCM" or "dists".
inline std::string IterationTitle(int iteration, std::string_view block, int cause)
{
    return Numbered("iteration(", iteration, ").") + std::string(block) + Numbered("(", cause, ")::");
}

inline constexpr std::string_view kSolutionWord = "solution{";
// "     solution{k}:": the word right-aligned in kValueWidth, then the number.
inline std::string SolutionHeader(int cause)
{
    return Numbered(Pad(kSolutionWord, kValueWidth), cause, "}:");
}
inline std::string SolutionLead() { return Pad(kSolutionWord, kValueWidth); }

inline std::string Heading(std::initializer_list<std::pair<std::string_view, int>> names)
{
    std::string heading;
    for (const auto& [name, width] : names)
        AppendPadded(heading, name, width);
    return heading;
}

inline std::string ClassHeading(std::initializer_list<std::string_view> letters)
{
    std::string heading;
    for (std::string_view letter : letters)
        AppendPadded(heading, letter, kGridWidth);
    return heading;
}

inline std::string GcmHeading()
{
    return Heading({{"G", kValueWidth}, {"V", kValueWidth}, {"inHull", kFlagHeading}});
}

inline std::string DistsHeading()
{
    return Heading({{"start", kValueWidth}, {"new", kValueWidth}, {"optimal", kValueWidth},
                    {"grad", kValueWidth}, {"hdiag", kValueWidth}});
}

inline std::string ConvergenceHeading()
{
    return Heading({{"phi", kPhiWidth}, {"alpha", kRateHeading}, {"stepSize", kRateHeading}});
}

} // namespace OutputLayout

} // namespace tilmar
