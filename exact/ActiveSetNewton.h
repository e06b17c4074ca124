#pragma once
// The maximum-likelihood masses of a mixture problem, with a certificate.
//
// The method minimises -l(p) + N sum(p) over p >= 0, whose minimiser has
// sum(p) = 1. Each iteration adds, per cause, the atom of largest D_j in every
// gap between consecutive support atoms (when D_j > N), minimises the Newton
// quadratic model over the support subject to p >= 0, takes an Armijo
// backtracking step and rescales the masses to sum 1; atoms whose mass drops
// to 0 leave the support. For masses summing to 1 the maximum is at most
// l(p) + N log(max_j D_j / N), the certified gap that ends the run
// (exact/Certificate.h).
//
// The Newton system over a small support is formed and solved densely; over
// a larger one it is solved by conjugate gradients from products with the
// Hessian kept as rank-one terms, whose cost grows with the classes and the
// support, not with the square of the support.

#include "exact/MixtureProblem.h"

#include <functional>
#include <vector>

namespace tilmar {

struct NewtonSettings {
    // The run ends when the certified gap is at most gapTolerance times
    // GapScale: relative to the log-likelihood, and never finer than that
    // share of the total weight.
    double gapTolerance = 1e-10;
    // Newton steps at most.
    int maxIterations = 1000;
    // Widened supports of at most this many atoms get the dense system;
    // larger ones conjugate gradients. The value is where the two cost the
    // same on the benchmark samples (bench/RESULTS.md).
    int denseLimit = 400;
    // Threads for the passes over the classes and the Hessian's products of
    // a large problem (0: the machine's cores). The result is the same, bit
    // for bit, for any number.
    int threads = 1;
    // Start from the closed form where the maximum has one (exact/AalenJohansen.h).
    bool closedForm = true;
};

// The state at the start of an iteration, before its step.
struct NewtonIteration {
    int iteration;
    int supportSize;
    double logLikelihood;
    double gap;
};

enum class NewtonOutcome {
    Converged,      // the gap met the tolerance
    IterationLimit, // maxIterations steps ran first
    NoProgress      // no step improves the likelihood in double arithmetic, or the
                    // gap stopped falling while the likelihood stood still
};

struct NewtonResult {
    std::vector<double> mass; // per atom, summing to 1
    double logLikelihood = 0.0;
    double gap = 0.0;         // the maximum is at most logLikelihood + gap
    int iterations = 0;       // Newton steps taken
    int supportSize = 0;
    int largestSupport = 0;   // the largest widened support of a Newton system
    int unconvergedSolves = 0; // Newton systems left unconverged (their step taken only on a real rise)
    // The Newton systems solved by products: products with the Hessian and
    // faces searched in all, and the products of the dearest system.
    long systemProducts = 0;
    long systemFaces = 0;
    long dearestSystem = 0;
    NewtonOutcome outcome = NewtonOutcome::Converged;
};

// The scale the certified gap is measured against: max(W, |log-likelihood|),
// W the total weight of the classes. Both grow with the weights, so a sample
// whose weights are all multiplied by one number stops where it did; W keeps
// the tolerance from asking for more than double precision where the
// log-likelihood is near 0 (every class probability near 1), as 1 did for
// unit weights; and W depends on the classes alone, so rows with counts and
// the rows repeated stop alike.
double GapScale(double weight, double logLikelihood);

// Whether the gap meets the settings' tolerance for a problem of total weight
// `weight` at this log-likelihood.
bool GapMet(double gap, double logLikelihood, double weight, const NewtonSettings& settings);

// `report`, when given, is called once per iteration begun. `start`, when
// given, holds AtomCount() masses to start from (a nearby problem's maximiser:
// the bootstrap's and the permutation test's warm start); they are rescaled to
// sum 1, and a start under which some class has probability 0 is not taken.
// Where the maximum has a closed form and the settings allow it, the run
// starts from that instead.
NewtonResult SolveMixture(const MixtureProblem& problem, const NewtonSettings& settings,
                          const std::function<void(const NewtonIteration&)>& report = {},
                          const double* start = nullptr);

} // namespace tilmar
