/*
 * Carries one run through in a fixed order: configure the solver, load the sample, solve, close
 * the output. Progress lines mark the stages.
 */
#include "programs/tilmar/RunSequence.h"

#include "text/Progress.h"
#include "front/RunFiles.h"
#include "model/CCRICsolver.h"

#include <iostream>
#include <utility>

namespace tilmar::icm {

int RunSequence(const RunSettings& settings, std::unique_ptr<std::ofstream> outFile,
                std::vector<SampleRecord> sample, int N, int K)
{
    ProgressLine("Constructing CRICSolver object");
    CCRICsolver solver;
    solver.fAccuracy = settings.accuracy;
    // The solver gets a plain pointer while `outFile` keeps ownership, so the stream must stay
    // open until Solve returns.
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

    // The status depends on closing the output alone; how the solve ended does not change it.
    return CloseOutput("tilmar", std::move(outFile), settings.outputName) ? 0 : 1;
}

} // namespace tilmar::icm
