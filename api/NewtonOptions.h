#pragma once
// Between the public options and outcomes and the Newton solver's own: the
// one place where a SolverOptions becomes the solver's settings.

#include "tilmar/Estimate.h"
#include "tilmar/SolverOptions.h"
#include "exact/ActiveSetNewton.h"

#include <string>

namespace tilmar {

// InputError for bad options (CheckSolverOptions); their progress callback
// is not carried over.
NewtonSettings NewtonOptions(const SolverOptions& options);

Outcome FromNewton(NewtonOutcome outcome);

// Fit::message: the outcome in words with the final gap and the tolerance.
std::string OutcomeMessage(Outcome outcome, double gap, const SolverOptions& options);

} // namespace tilmar
