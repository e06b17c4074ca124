#include "front/RunFiles.h"

#include "text/Progress.h"
#include "sample/SampleReader.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace {

std::string Reason(int error)
{
    return error != 0 ? std::strerror(error) : "reason unknown";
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
        if (announce)
            ProgressLine(std::string("Constructing inFile(") + inputName + ")");
        errno = 0;
        inFile = std::make_unique<std::ifstream>(inputName);
        if (!inFile->is_open()) {
            ReportFailure(program, inputName, "cannot open for reading: " + Reason(errno));
            return false;
        }
    } else if (announce) {
        ProgressLine("Reading input from stdin");
    }
    if (announce)
        ProgressLine("Reading sample data from inFile");
    std::string error;
    // A directory on standard input reads as nothing at all; say what it is,
    // as the read of a directory named with -i does.
    struct stat status;
    const bool directory = !inFile && fstat(0, &status) == 0 && S_ISDIR(status.st_mode);
    if (directory)
        error = "header, field N: the input could not be read: " + Reason(EISDIR);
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
        return true;
    }
    if (announce)
        ProgressLine(std::string("Constructing outFile(") + outputName + ")");
    errno = 0;
    outFile = std::make_unique<std::ofstream>(outputName);
    if (!outFile->is_open()) {
        ReportFailure(program, outputName, "cannot open for writing: " + Reason(errno));
        outFile.reset();
        return false;
    }
    return true;
}

bool CloseOutput(const char* program, std::unique_ptr<std::ofstream> outFile,
                 const char* outputName)
{
    bool written;
    if (outFile) {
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
