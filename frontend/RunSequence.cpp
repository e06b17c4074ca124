#include "frontend/RunSequence.h"

#include "engine/Progress.h"
#include "model/CCRICsolver.h"

#include <iostream>
#include <string>

int RunSequence(const RunSettings& settings, std::unique_ptr<std::ofstream> outFile,
                std::vector<SampleRecord> sample, int N, int K)
{
    ProgressLine("Constructing CRICSolver object");
    CCRICsolver solver;
    solver.fAccuracy = settings.accuracy;
    solver.fOutput = outFile ? static_cast<std::ostream*>(outFile.get()) : &std::cout;
    solver.fFullOutput = settings.fullOutput;
    solver.fMaxIterations = settings.maxIterations;

    ProgressLine("Sending sample data to the CRICSolver object");
    solver.SetSample(sample.data(), N, K);
    // The model keeps no reference to the records: release them before the
    // solve needs its memory.
    std::vector<SampleRecord>().swap(sample);

    ProgressLine("Allocating dist");
    DistHolder dist(solver);
    ProgressLine("Solving");
    solver.Solve(dist.Get());
    ProgressLine("Cleanup");

    // Every line was flushed as it was written, so a full disk or a closed
    // pipe has already left the stream failed.
    bool written;
    if (outFile) {
        outFile->close();
        written = !outFile->fail();
    } else {
        std::cout.flush();
        written = !std::cout.fail();
    }
    if (!written) {
        const std::string target = settings.outputName ? settings.outputName : "standard output";
        ProgressLine("tilmar: " + target + ": the output could not be written in full");
        return 1;
    }
    return 0;
}
