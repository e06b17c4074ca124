/*
 * Checks a caller's solver options, turns them into the Newton solver's settings, and turns the
 * solver's outcome back into the public one and into words. NewtonOptions runs CheckSolverOptions
 * first, so bad options end in an InputError before any settings exist. The message takes the
 * options again, for the limit and the tolerance it quotes.
 */
#include "tilmar/SolverOptions.h"
#include "api/NewtonOptions.h"

#include "tilmar/Estimate.h"
#include "tilmar/InputError.h"
#include "text/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace tilmar {

void CheckSolverOptions(const SolverOptions& options)
{
    // The negated test with isfinite turns away NaN and infinity as well as negative numbers;
    // exactly 0 passes.
    if (!(std::isfinite(options.gapTolerance) && options.gapTolerance >= 0.0))
        throw InputError("the gap tolerance must be a finite number >= 0 (such as 1e-10), not " +
                         Shortest(options.gapTolerance));
    if (options.maxIterations < 0)
        throw InputError("the iteration limit must be a whole number >= 0, not " +
                         std::to_string(options.maxIterations));
}

NewtonSettings NewtonOptions(const SolverOptions& options)
{
    CheckSolverOptions(options);
    NewtonSettings newton;
    newton.gapTolerance = options.gapTolerance;
    newton.maxIterations = options.maxIterations;
    return newton;
}

Outcome FromNewton(NewtonOutcome outcome)
{
    switch (outcome) {
    case NewtonOutcome::Converged:
        return Outcome::Converged;
    case NewtonOutcome::IterationLimit:
        return Outcome::IterationLimit;
    case NewtonOutcome::NoProgress:
        // Leaves the switch for the last return, which also takes any value without a case.
        break;
    }
    return Outcome::NoProgress;
}

std::string OutcomeMessage(Outcome outcome, double gap, const SolverOptions& options)
{
    // %.6g needs at most 13 characters for a finite number, such as -1.23457e-308, so both figures
    // fit.
    char figures[96];
    std::snprintf(figures, sizeof figures, " (certified gap %.6g, tolerance %.6g)", gap, options.gapTolerance);
    switch (outcome) {
    case Outcome::Converged:
        return "the certified gap met the tolerance" + std::string(figures);
    case Outcome::IterationLimit:
        return "the iteration limit of " + std::to_string(options.maxIterations) +
               " ended the run before the certified gap met the tolerance" + std::string(figures);
    case Outcome::NoProgress:
        break;
    }
    return "no step raises the log-likelihood in double precision, and the certified gap has not met the "
           "tolerance" + std::string(figures);
}

} // namespace tilmar
