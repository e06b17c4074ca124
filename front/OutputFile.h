#pragma once
// An output file that is there whole or not at all. A regular file (or a
// name that does not exist yet) is written into a temporary file in the same
// folder, which Commit() renames into place after the last byte was written
// and synced; until then an earlier file of that name stays as it was. A
// stream or a device (standard output as "-", /dev/stdout, /dev/full, a pipe)
// is written directly. Every failure, and an object that goes without
// Commit(), removes the temporary file.
//
// The temporary is named TARGET.tilmar-unfinished-XXXXXX; SIGINT, SIGTERM
// and SIGHUP remove it before the program ends as the signal ends it (status
// 128 + the signal), so only a SIGKILL or a crash of the machine leaves one.
//
// Each call returns false after a failure and sets Error() to a message
// "NAME: what failed: reason"; later calls then fail at once, so a failed
// write stops the output.

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

class OutputFile {
public:
    // `name` "-" is standard output, shown as "standard output".
    explicit OutputFile(std::string name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Open();
    bool Write(std::string_view bytes);
    bool Commit();

    const std::string& Error() const { return fError; }
    // The name as messages show it.
    std::string Shown() const;

private:
    bool Fail(const std::string& what, int error);
    void Abandon();

    std::string fName;
    std::string fTarget;    // where a regular file ends up (the link resolved)
    std::string fTemporary; // its name in fFolder; empty when written directly
    int fFolder = -1;       // the target's folder, open while a temporary is written
    int fSlot = -1;         // the signal handler's entry of the temporary
    int fDescriptor = -1;
    bool fOwnsDescriptor = false;
    bool fFailed = false;
    std::string fError;
};

// SIGXFSZ ignored: a write beyond the file size limit (ulimit -f) fails with
// EFBIG and the writer's message instead of ending the program unannounced.
void IgnoreFileSizeSignal();

// A std::ostream onto an OutputFile for writers that make many small lines:
// the text collects in a large block that goes out when full, so a writer's
// flush after each line costs nothing; Finish() writes the rest. A write that
// fails stops the writer at once: the stream throws std::ios_base::failure.
class OutputFileStream : public std::ostream {
public:
    explicit OutputFileStream(OutputFile& file);
    // Writes what is left; false after a failure (the file's Error() says it).
    bool Finish();

private:
    class Block : public std::streambuf {
    public:
        explicit Block(OutputFile& file);
        bool Drain();

    protected:
        int_type overflow(int_type c) override;
        int sync() override { return 0; }

    private:
        OutputFile& fFile;
        std::vector<char> fBlock;
    };
    Block fBlock;
};

} // namespace tilmar
