#pragma once
// How a certified solve runs. One set of options serves the estimate, every
// bootstrap replicate and every solve of the group comparison, so that a
// tolerance or an iteration limit set once reaches them all.

#include "tilmar/Export.h"

#include <functional>

namespace tilmar {

// The state at the start of a Newton iteration.
struct Progress {
    int iteration;
    int supportSize;
    double logLikelihood;
    double certifiedGap;
};

struct SolverOptions {
    // A solve ends when its certified gap is at most gapTolerance times
    // max(W, |log-likelihood|), W the total weight (so that multiplying every
    // weight by one number changes nothing); 0 asks for as far as double
    // precision goes.
    double gapTolerance = 1e-10;
    // Newton iterations at most; a solve that reaches the limit first ends
    // unconverged (a Fit says so, a replicate or permutation is left out).
    int maxIterations = 1000;
    // Called once per Newton iteration of an estimate (not of the bootstrap's
    // replicates nor of the comparison's solves). It may throw to abandon the
    // solve (the R package does so on an interrupt); the exception passes
    // through.
    std::function<void(const Progress&)> progress;
};

// Throws InputError naming the bad value: a gap tolerance that is not a
// finite number at least 0, or an iteration limit below 0.
TILMAR_API void CheckSolverOptions(const SolverOptions& options);

} // namespace tilmar
