#pragma once
// The input and output files of a run, opened, read, checked and closed the
// same way by every program of the project. `program` names the program in
// its messages ("tilmar: FILE: what", FILE the file's name or "standard
// input"/"standard output"). With `announce` the progress lines of opening and
// closing the streams are written as well.

#include "sample/SampleRecord.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tilmar {

void ReportFailure(const char* program, const std::string& source, const std::string& what);

// Reads and checks the sample from the file `inputName`, or from standard
// input when it is null; the file is closed before the result is reported.
// On failure writes the message and returns false.
bool ReadInput(const char* program, const char* inputName, bool announce,
               std::vector<SampleRecord>& sample, int& N, int& K);

// Opens the file `outputName` for writing, created or emptied, into `outFile`;
// with a null name `outFile` stays null and standard output is meant. On
// failure writes the message and returns false.
bool OpenOutput(const char* program, const char* outputName, bool announce,
                std::unique_ptr<std::ofstream>& outFile);

// After the last line: closes the file stream (or flushes standard output when
// `outFile` is null) and tells whether everything was written; writes the
// message when not. Every line was flushed as it was written, so a full disk
// or a closed pipe has already left the stream failed.
bool CloseOutput(const char* program, std::unique_ptr<std::ofstream> outFile,
                 const char* outputName);

} // namespace tilmar
