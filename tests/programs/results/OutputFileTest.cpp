// The output file that tilmar-results (and tilmar-exact) write through:
// whole or absent, an earlier file untouched until the new one is complete.

#include "front/OutputFile.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tilmar;

namespace {

// The names are sorted because a directory iterator gives them in no fixed order. Temporary files
// are listed too, which lets the tests see whether one is left behind.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(OutputFile, ReplacesAnEarlierFileOnlyOnCommit)
{
    const TempDir temp;
    const std::string path = temp.Path() + "/out.csv";
    WriteFile(path, "earlier");
    // A mode set on purpose, so that the check at the end can tell whether the new file took over
    // the permissions of the old one.
    chmod(path.c_str(), 0640);
    {
        OutputFile file(path);
        ASSERT_TRUE(file.Open()) << file.Error();
        ASSERT_TRUE(file.Write("new "));
        ASSERT_TRUE(file.Write("content"));
        EXPECT_EQ(ReadFile(path), "earlier");
        // The second name is the temporary file, which lies in the same directory until Commit.
        EXPECT_EQ(Names(temp.Path()).size(), 2u);
        ASSERT_TRUE(file.Commit()) << file.Error();
    }
    EXPECT_EQ(ReadFile(path), "new content");
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"out.csv"});
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // Abandoned: the earlier file stays, the temporary one goes.
    {
        OutputFile file(path);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("half"));
    }
    EXPECT_EQ(ReadFile(path), "new content");
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, ALinkKeepsPointingAtTheFileItNames)
{
    const TempDir temp;
    const std::string target = temp.Path() + "/target.svg";
    const std::string link = temp.Path() + "/link.svg";
    WriteFile(target, "old");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    OutputFile file(link);
    // Replacing the name link.svg itself would leave a regular file there and the old text in
    // target.svg; both are checked below.
    ASSERT_TRUE(file.Open() && file.Write("new") && file.Commit()) << file.Error();
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(OutputFile, FailuresSayWhatAndStopAtOnce)
{
    // This Linux device can be opened, but writing to it fails for want of space.
    OutputFile full("/dev/full");
    ASSERT_TRUE(full.Open()) << full.Error();
    EXPECT_FALSE(full.Write("x"));
    EXPECT_EQ(full.Error(), "/dev/full: the output could not be written in full: No space left on device");
    // A failed write is final: later writes and Commit fail too, so output with a gap is never
    // reported as complete.
    EXPECT_FALSE(full.Write("y"));
    EXPECT_FALSE(full.Commit());

    const TempDir temp;
    OutputFile folder(temp.Path());
    EXPECT_FALSE(folder.Open());
    EXPECT_EQ(folder.Error(), temp.Path() + ": cannot open for writing: Is a directory");
    OutputFile missing(temp.Path() + "/no/such.png");
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.Error(), temp.Path() + "/no/such.png: cannot create a file beside it: No such file or directory");
    // Neither failed Open leaves a temporary file in the directory.
    EXPECT_TRUE(Names(temp.Path()).empty());
}
