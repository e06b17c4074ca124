/*
 * Checks the two CSV tables made from a parsed tilmar output, one row per cause and atom or one
 * row per grid time. The expected tables are whole strings, so column order, CR LF line ends and
 * the text of the numbers are all fixed. A change of the writer that alters a byte shows here.
 */
#include "programs/results/CsvWriter.h"
#include "tests/programs/results/ResultsTestData.h"

#include <gtest/gtest.h>

using namespace tilmar;

TEST(CsvWriter, CauseTableCopiesTheValuesAsPrinted)
{
    const std::string expected =
        "cause,time,cif\r\n"
        "1,0.5,6.10352e-005\r\n"
        "1,1.25,0.6\r\n"
        "2,1.25,0.2\r\n"
        "2,3,0.4\r\n";
    // The exponent in 6.10352e-005 has three digits, as in the input: the text is copied, not
    // printed anew from the double.
    EXPECT_EQ(CauseTable(ParseTilmarOutput(TablesExample(), "out.txt")), expected);
    EXPECT_EQ(CauseTable(ParseTilmarOutput(TablesExampleFull(), "out.txt")), expected);
}

TEST(CsvWriter, TotalTableCarriesEachCauseForward)
{
    // At 0.5 only cause 1 has support (cause 2 is 0 before its first point);
    // at 3 only cause 2 has, and cause 1 keeps its value from 1.25.
    EXPECT_EQ(TotalTable(ParseTilmarOutput(TablesExample(), "out.txt")),
              "time,cif_1,cif_2,total\r\n"
              "0.5,6.10352e-005,0,6.10352e-005\r\n"
              "1.25,0.6,0.2,0.8\r\n"
              "3,0.6,0.4,1\r\n");

    // Three causes, each with support at grid times the others lack.
    const std::string text =
        "K: 3\nT: \n     1\n     2\n     3\n     4\n"
        "distIndex{1}:\n     1\n     0\n     2\n     0\n"
        "distIndex{2}:\n     0\n     1\n     0\n     0\n"
        "distIndex{3}:\n     0\n     0\n     0\n     1\n"
        "     solution{1}:           0.1\n      0.300001\n"
        "     solution{2}:          0.25\n"
        "     solution{3}:  1.52588e-005\n";
    // The last total is 0.300001 + 0.25 + 0.0000152588 = 0.5500162588, written in 6 digits as
    // 0.550016.
    EXPECT_EQ(TotalTable(ParseTilmarOutput(text, "out.txt")),
              "time,cif_1,cif_2,cif_3,total\r\n"
              "1,0.1,0,0,0.1\r\n"
              "2,0.1,0.25,0,0.35\r\n"
              "3,0.300001,0.25,0,0.550001\r\n"
              "4,0.300001,0.25,1.52588e-005,0.550016\r\n");
}

TEST(CsvWriter, NoCausesGiveTheHeaderAndTheGrid)
{
    const TilmarOutput out = ParseTilmarOutput("K: 0\nT: \n     1\n", "out.txt");
    EXPECT_EQ(CauseTable(out), "cause,time,cif\r\n");
    // Without causes the total is the empty sum, 0.
    EXPECT_EQ(TotalTable(out), "time,total\r\n1,0\r\n");
}
