/*
 * Turns a reduced sample into a fitted incidence curve for each cause. The public functions check
 * the options, reduce the observations and pass the result to Estimate, which builds the mixture
 * problem, solves it and lists the atoms that carry mass with their running total. A sample passed
 * as an rvalue is given up on the way, so that its memory is free during the solve.
 */
#include "tilmar/Estimate.h"

#include "api/NewtonOptions.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"

#include <cmath>

namespace tilmar {

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Converged:
        return "converged";
    case Outcome::IterationLimit:
        return "iteration-limit";
    case Outcome::NoProgress:
        break;
    }
    return "no-progress";
}

namespace {

// The fit of a sample; with `spent`, the sample itself, whose classes go
// once the problem is built.
Fit Estimate(const ReducedSample& sample, const SolverOptions& options, const std::vector<std::string>& causeNames,
             ReducedSample* spent)
{
    NewtonSettings newton = NewtonOptions(options);
    // One estimate has the machine's cores for its passes (a large sample
    // only); the result is the same bytes for any number of threads.
    newton.threads = 0;
    const MixtureProblem problem(sample);
    // Counted now because the lists behind it may be emptied next.
    const std::size_t classes = sample.ClassCount();
    if (spent != nullptr) {
        // `spent` is the same object as `sample`. Assigning new vectors releases the storage,
        // which clear() would keep. Only the class lists may go: the grid, records, weight and
        // cause count are read after the solve.
        spent->leftOnly = std::vector<ReducedPoint>();
        spent->rightOnly = std::vector<std::vector<ReducedPoint>>();
        spent->interval = std::vector<std::vector<ReducedInterval>>();
    }
    std::function<void(const NewtonIteration&)> report;
    if (options.progress) {
        report = [&options](const NewtonIteration& it) {
            options.progress({it.iteration, it.supportSize, it.logLikelihood, it.gap});
        };
    }
    const NewtonResult result = SolveMixture(problem, newton, report);

    Fit fit;
    fit.logLikelihood = result.logLikelihood;
    fit.certifiedGap = result.gap;
    fit.iterations = result.iterations;
    fit.supportSize = result.supportSize;
    fit.outcome = FromNewton(result.outcome);
    fit.message = OutcomeMessage(fit.outcome, result.gap, options);
    fit.records = sample.records;
    fit.weight = sample.weight;
    fit.classes = classes;
    fit.grid = sample.time.size();
    fit.lastTime = sample.time.empty() ? 0 : sample.time.back();

    fit.causes.resize(static_cast<size_t>(sample.causeCount));
    for (int c = 0; c < sample.causeCount; ++c) {
        CauseEstimate& cause = fit.causes[static_cast<size_t>(c)];
        // A cause without a name gets its number counted from 1, so index 2 becomes "3".
        cause.name = static_cast<size_t>(c) < causeNames.size() ? causeNames[static_cast<size_t>(c)]
                                                                : std::to_string(c + 1);
        // The atoms are many on exact times (one per event time): their
        // storage is taken once, at its size.
        std::size_t carrying = 0;
        // The atoms of cause c run from CauseBegin(c) up to CauseBegin(c + 1), so this is also
        // called with the cause count itself. The test must match the one in the loop below for
        // the reservation to fit.
        for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j)
            carrying += result.mass[static_cast<size_t>(j)] > 0.0 ? 1 : 0;
        cause.atoms.reserve(carrying);
        double cumulative = 0.0;
        for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j) {
            const double mass = result.mass[static_cast<size_t>(j)];
            if (!(mass > 0.0))
                continue;
            cumulative += mass;
            const Atom& atom = problem.AtomAt(j);
            const double right = sample.time[static_cast<size_t>(atom.rightIndex)];
            // A negative left index marks an atom with no lower bound.
            double left = atom.leftIndex < 0 ? -INFINITY : sample.time[static_cast<size_t>(atom.leftIndex)];
            // (t-, t], t- the double just below t, holds t alone.
            if (left == std::nextafter(right, -INFINITY))
                left = right;
            cause.atoms.push_back({left, right, mass, cumulative});
        }
    }
    // The end atom belongs to no cause and its mass is the last in the vector.
    if (problem.HasEndAtom())
        fit.massAfterLastTime = result.mass.back();
    return fit;
}

} // namespace

Fit EstimateReduced(const ReducedSample& sample, const SolverOptions& options,
                    const std::vector<std::string>& causeNames)
{
    return Estimate(sample, options, causeNames, nullptr);
}

Fit EstimateReduced(ReducedSample&& sample, const SolverOptions& options, const std::vector<std::string>& causeNames)
{
    // A named rvalue reference is an lvalue, so this call takes the const reference and does not
    // recurse. The reset afterwards frees the grid as well and leaves the caller an empty sample.
    Fit fit = Estimate(sample, options, causeNames, &sample);
    sample = ReducedSample();
    return fit;
}

Fit EstimateIncidence(const Observations& data, const SolverOptions& options)
{
    CheckSolverOptions(options);
    return EstimateReduced(ReduceObservations(data), options, data.causeNames);
}

std::vector<Fit> EstimateGroups(const Observations& data, const SolverOptions& options)
{
    CheckSolverOptions(options);
    std::vector<Fit> fits;
    // Moving each sample in frees its storage as its fit is made, so the samples already fitted do
    // not add to the memory of the later solves.
    for (ReducedSample& sample : ReduceGroups(data))
        fits.push_back(EstimateReduced(std::move(sample), options, data.causeNames));
    return fits;
}

} // namespace tilmar
