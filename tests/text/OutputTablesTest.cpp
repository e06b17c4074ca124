/*
 * Pins the exact text of WriteSolutionListing, where a header has no line end of its own and the
 * first value, right-aligned in 14 characters, completes its line.
 */
#include "text/OutputTables.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tilmar;

TEST(SolutionListing, HeaderCarriesTheFirstValue)
{
    const double values[] = {0.1, 0.25};
    const double* const dist[] = {values};
    const int sizes[] = {2};
    std::ostringstream out;
    WriteSolutionListing(out, 1, sizes, dist);
    EXPECT_EQ(out.str(), "     solution{1}:           0.1\n"
                         "          0.25\n");
}

// A cause of size 0 may have a null value pointer. Its header stays open, so the next header
// follows on the same line, and a last one ends the output without a newline.
TEST(SolutionListing, CausesWithoutValuesLeaveTheirHeaderOpen)
{
    const double second[] = {1e-5};
    const double fourth[] = {-2.5, 1234567};
    const double* const dist[] = {nullptr, second, nullptr, fourth, nullptr};
    const int sizes[] = {0, 1, 0, 2, 0};
    std::ostringstream out;
    WriteSolutionListing(out, 5, sizes, dist);
    EXPECT_EQ(out.str(), "     solution{1}:     solution{2}:        1e-005\n"
                         "     solution{3}:     solution{4}:          -2.5\n"
                         "  1.23457e+006\n"
                         "     solution{5}:");
    std::ostringstream none;
    WriteSolutionListing(none, 0, nullptr, nullptr);
    EXPECT_EQ(none.str(), "");
}
