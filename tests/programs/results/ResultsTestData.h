#pragma once
// The hand-made tilmar outputs that the tests of tilmar-results read.

#include "tests/support/RunProgram.h"

#include <string>

// The tables of two causes on the grid 0.5, 1.25, 3 and their solution
// listing, without and with full output.
inline std::string TablesExample()
{
    return ReadFile(RESULTS_TEST_DATA "/tables-example.txt");
}

inline std::string TablesExampleFull()
{
    return ReadFile(RESULTS_TEST_DATA "/tables-example-full.txt");
}
