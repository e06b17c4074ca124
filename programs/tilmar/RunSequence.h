#pragma once
// The second half of the entry point: from the read sample and the open
// output stream to the solved estimate.

#include "sample/SampleRecord.h"

#include <fstream>
#include <memory>
#include <vector>

namespace tilmar::icm {

struct RunSettings {
    double accuracy;
    int maxIterations;
    bool fullOutput;
    const char* outputName = nullptr; // the -o file, or null for standard output
};

// Runs the solver on the N records of K causes and writes to `outFile`, or
// to standard output when it is null. Takes over the file stream and the
// sample and releases both. Returns the exit status: 0 after a run that
// reached the solver, whether or not the optimality test was met; 1 when the
// output could not be written.
int RunSequence(const RunSettings& settings, std::unique_ptr<std::ofstream> outFile,
                std::vector<SampleRecord> sample, int N, int K);

} // namespace tilmar::icm
