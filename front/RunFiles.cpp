/*
 * Opens, reads, checks and closes the files of a run, with every failure reported in one form
 * through ReportFailure. A null file stream stands for the standard ones throughout: ReadInput
 * falls back to std::cin, OpenOutput leaves `outFile` null, and CloseOutput then flushes
 * std::cout. Callers therefore learn whether opening worked from the returned bool, not from the
 * stream pointer.
 */
#include "front/RunFiles.h"

#include "text/Progress.h"
#include "sample/SampleReader.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace tilmar {

namespace {

std::string Reason(int error)
{
    return error != 0 ? std::strerror(error) : "reason unknown";
}

// Opens the file `name` as a Stream, after the progress line "TITLE(name)"
// when `announce`; on failure writes "PROGRAM: name: FAILURE: reason" and
// returns null.
template <typename Stream>
std::unique_ptr<Stream> OpenNamed(const char* program, const char* name, bool announce, const char* title,
                                  const char* failure)
{
    if (announce)
        ProgressLine(std::string(title) + "(" + name + ")");
    // Cleared so that a value left by an earlier call is not reported as this failure's reason; if
    // it stays 0, Reason says "reason unknown".
    errno = 0;
    auto stream = std::make_unique<Stream>(name);
    if (!stream->is_open()) {
        ReportFailure(program, name, std::string(failure) + ": " + Reason(errno));
        return nullptr;
    }
    return stream;
}

} // namespace

void ReportFailure(const char* program, const std::string& source, const std::string& what)
{
    ProgressLine(std::string(program) + ": " + source + ": " + what);
}

bool ReadInput(const char* program, const char* inputName, bool announce,
               std::vector<SampleRecord>& sample, int& N, int& K)
{
    std::unique_ptr<std::ifstream> inFile;
    if (inputName != nullptr) {
        inFile = OpenNamed<std::ifstream>(program, inputName, announce, "Constructing inFile",
                                          "cannot open for reading");
        if (!inFile)
            return false;
    } else if (announce) {
        ProgressLine("Reading input from stdin");
    }
    if (announce)
        ProgressLine("Reading sample data from inFile");
    std::string error;
    // A directory on standard input reads as nothing at all; say what it is,
    // as the read of a directory named with -i does.
    struct stat status;
    // Descriptor 0 matters only when no file was named. A failing fstat counts as no directory and
    // leaves the verdict to ReadSample.
    const bool directory = !inFile && fstat(0, &status) == 0 && S_ISDIR(status.st_mode);
    if (directory)
        error = "header, field N: the input could not be read: " + Reason(EISDIR);
    // The chain stops at the first failure: ValidateSample sees only a sample that was read, and
    // the directory's message is not overwritten.
    const bool good = !directory && ReadSample(inFile ? *inFile : std::cin, sample, N, K, error) &&
                      ValidateSample(sample.data(), N, K, error);
    if (inFile) {
        if (announce)
            ProgressLine("Destructing inFile");
        inFile.reset();
    }
    if (!good)
        ReportFailure(program, inputName != nullptr ? inputName : "standard input", error);
    return good;
}

bool OpenOutput(const char* program, const char* outputName, bool announce,
                std::unique_ptr<std::ofstream>& outFile)
{
    if (outputName == nullptr) {
        if (announce)
            ProgressLine("Writing output to stdout");
        // `outFile` is not touched here, so it must come in null for CloseOutput to choose
        // standard output.
        return true;
    }
    outFile = OpenNamed<std::ofstream>(program, outputName, announce, "Constructing outFile",
                                       "cannot open for writing");
    return outFile != nullptr;
}

bool CloseOutput(const char* program, std::unique_ptr<std::ofstream> outFile,
                 const char* outputName)
{
    bool written;
    if (outFile) {
        // close() writes what is still buffered and sets failbit when that fails, so the state is
        // read afterwards; a failure of an earlier write still counts.
        outFile->close();
        written = !outFile->fail();
    } else {
        std::cout.flush();
        written = !std::cout.fail();
    }
    if (!written)
        ReportFailure(program, outputName != nullptr ? outputName : "standard output",
                      "the output could not be written in full");
    return written;
}

} // namespace tilmar
