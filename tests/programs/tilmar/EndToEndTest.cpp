// Whole runs of the built program on a shipped sample: what goes where, and
// in which order the two streams meet on one pipe.

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

namespace {

const std::string kSample = std::string(TILMAR_SOURCE_DIR) + "/examples/mixed-case-3causes.txt";

// Splits at the first occurrence of `mark`, which must be there.
std::pair<std::string, std::string> SplitAt(const std::string& text, const std::string& mark)
{
    const size_t at = text.find(mark);
    EXPECT_NE(at, std::string::npos) << mark;
    return {text.substr(0, at), text.substr(at)};
}

} // namespace

// Standard output is flushed before every write to standard error, so on one
// pipe the tables come right after "Writing tables to fOutput" and the
// solution right after the last iteration line.
TEST(EndToEnd, StreamsMeetInProgramOrder)
{
    const ProgramResult apart = RunTilmar({"-i", kSample});
    const ProgramResult merged = RunTilmar({"-i", kSample}, "", true);
    ASSERT_EQ(apart.status, 0);
    ASSERT_EQ(merged.status, 0);

    const auto [tables, solution] = SplitAt(apart.out, "     solution{1}:");
    const auto [beforeTables, fromTables] = SplitAt(apart.err, "Freeing local arrays\n");
    const auto [beforeSolution, fromSolution] = SplitAt(fromTables, "CICMSolver::Solve(...) left\n");
    EXPECT_EQ(merged.out, beforeTables + tables + beforeSolution + solution + fromSolution);
}

// Full output puts the complete tables, the iteration blocks and conv::
// between the tables report and the solution; the estimate is the same.
TEST(EndToEnd, FullOutputAddsTheBlocksBetweenTablesAndSolution)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const ProgramResult plain = RunTilmar({"-i", kSample, "-o", dir + "/plain.txt"});
    const ProgramResult full = RunTilmar({"-f", "-i", kSample, "-o", dir + "/full.txt"});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(full.out, "");

    const auto [tables, solution] = SplitAt(ReadFile(dir + "/plain.txt"), "     solution{1}:");
    const auto [fullTables, fullRest] = SplitAt(ReadFile(dir + "/full.txt"), "needLagrangian: ");
    const auto [blocks, fullSolution] = SplitAt(fullRest, "     solution{1}:");
    EXPECT_EQ(fullTables, tables);
    EXPECT_EQ(fullSolution, solution);
    EXPECT_NE(blocks.find("\nNkij(3)::\n"), std::string::npos);
    EXPECT_NE(blocks.find("\niteration(1).GCM(3)::\n"), std::string::npos);
    EXPECT_NE(blocks.find("\niteration(2).dists(3)::\n"), std::string::npos);
    EXPECT_NE(blocks.find("\nconv::\n"), std::string::npos);

    // Standard error differs only by the objective on each iteration line.
    EXPECT_NE(full.err.find("Iteration 0; phi = "), std::string::npos);
    EXPECT_EQ(plain.err.find("phi"), std::string::npos);
}

// Under a file size limit the output keeps its lines up to the limit, and the
// run ends with the message and status 1 instead of dying of SIGXFSZ.
TEST(EndToEnd, AFileSizeLimitIsAFailedWrite)
{
    const TempDir temp;
    const std::string out = temp.Path() + "/out.txt";
    const ProgramResult full = RunTilmar({"-i", kSample});
    const ProgramResult limited = RunProgram(
        {"/bin/sh", "-c", "ulimit -f 1; " + std::string(TILMAR_BINARY) + " -i " + kSample + " -o " + out});
    EXPECT_EQ(limited.status, 1);
    const std::string message = "tilmar: " + out + ": the output could not be written in full\n";
    ASSERT_GE(limited.err.size(), message.size());
    EXPECT_EQ(limited.err.substr(limited.err.size() - message.size()), message);
    EXPECT_EQ(ReadFile(out), full.out.substr(0, 512));
}
