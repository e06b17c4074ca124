#pragma once
// The second half of the entry point: from the read sample and the open
// output stream to the solved estimate.

#include "frontend/SampleRecord.h"

#include <fstream>
#include <memory>
#include <vector>

struct RunSettings {
    double accuracy;
    int maxIterations;
    bool fullOutput;
};

// Runs the solver on the N records of K causes and writes to `outFile`, or
// to standard output when it is null. Takes over the file stream and the
// sample and releases both. Returns the exit status.
int RunSequence(const RunSettings& settings, std::unique_ptr<std::ofstream> outFile,
                std::vector<SampleRecord> sample, int N, int K);
