#pragma once
// tilmar's public interface: the certified maximum-likelihood estimate of the
// cumulative incidence functions from interval-censored competing-risks
// observations.
//
//   tilmar::Observations data;          // columns, see tilmar/Observations.h
//   data.left = {...}; data.right = {...}; data.cause = {...};
//   data.causeCount = 2;
//   tilmar::Fit fit = tilmar::EstimateIncidence(data);
//
// Bad input and bad options throw tilmar::InputError; nothing here writes to
// a stream, exits, or keeps state between calls, so different samples may be
// solved on different threads at once.

#include "tilmar/Export.h"
#include "tilmar/InputError.h"
#include "tilmar/Observations.h"
#include "tilmar/ReducedSample.h"
#include "tilmar/SolverOptions.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tilmar {

enum class Outcome {
    Converged,      // the certified gap met the tolerance
    IterationLimit, // the iteration limit came first
    NoProgress      // no step raises the log-likelihood in double precision
};

// "converged", "iteration-limit", "no-progress".
TILMAR_API const char* OutcomeName(Outcome outcome);

// One atom with mass: the cause's mass lies somewhere in (left, right] (the
// estimate does not say where); left = right for an exact time, left = -Inf
// when it is open to the left. `cif` is the cause's cumulative incidence at
// `right`: its mass up to and including this atom.
struct AtomEstimate {
    double left;
    double right;
    double mass;
    double cif;
};

struct CauseEstimate {
    std::string name;
    std::vector<AtomEstimate> atoms; // ascending in time
};

struct Fit {
    std::vector<CauseEstimate> causes;
    double massAfterLastTime = 0; // the mass of no cause, after the last grid time
    double logLikelihood = 0;
    double certifiedGap = 0;      // the maximum is at most logLikelihood + certifiedGap
    int iterations = 0;
    int supportSize = 0;
    Outcome outcome = Outcome::Converged;
    // The outcome in words, with the figures that decided it: the certified
    // gap and the tolerance it met, or the limit that came first.
    std::string message;

    std::size_t records = 0;      // rows used (positive weight and an endpoint)
    double weight = 0;            // their total weight
    std::size_t classes = 0;      // distinct observation classes
    std::size_t grid = 0;         // distinct endpoint times
    double lastTime = 0;          // the last of them: where the data's follow-up ends
};

// Checks, reduces and solves `data` (its groups ignored).
TILMAR_API Fit EstimateIncidence(const Observations& data, const SolverOptions& options = {});

// One fit per group, in group order (the whole when there are no groups).
TILMAR_API std::vector<Fit> EstimateGroups(const Observations& data, const SolverOptions& options = {});

// Solves a reduced sample; `causeNames` names the causes in the Fit (empty:
// "1", "2", ...).
TILMAR_API Fit EstimateReduced(const ReducedSample& sample, const SolverOptions& options = {},
                               const std::vector<std::string>& causeNames = {});
// The same, for a sample not needed after: its classes are released once
// the solve has its own form of them, before the solve takes its storage,
// and the rest once the fit is made.
TILMAR_API Fit EstimateReduced(ReducedSample&& sample, const SolverOptions& options = {},
                               const std::vector<std::string>& causeNames = {});

} // namespace tilmar
