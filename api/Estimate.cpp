#include "tilmar/Estimate.h"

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

Outcome FromNewton(NewtonOutcome outcome)
{
    switch (outcome) {
    case NewtonOutcome::Converged:
        return Outcome::Converged;
    case NewtonOutcome::IterationLimit:
        return Outcome::IterationLimit;
    case NewtonOutcome::NoProgress:
        break;
    }
    return Outcome::NoProgress;
}

} // namespace

Fit EstimateReduced(const ReducedSample& sample, const SolveSettings& settings,
                    const std::vector<std::string>& causeNames)
{
    const CMixtureProblem problem(sample);
    NewtonSettings newton;
    newton.gapTolerance = settings.gapTolerance;
    newton.maxIterations = settings.maxIterations;
    std::function<void(const NewtonIteration&)> report;
    if (settings.progress) {
        report = [&settings](const NewtonIteration& it) {
            settings.progress({it.iteration, it.supportSize, it.logLikelihood, it.gap});
        };
    }
    const NewtonResult result = SolveMixture(problem, newton, report);

    Fit fit;
    fit.logLikelihood = result.logLikelihood;
    fit.certifiedGap = result.gap;
    fit.iterations = result.iterations;
    fit.supportSize = result.supportSize;
    fit.outcome = FromNewton(result.outcome);
    fit.records = sample.records;
    fit.weight = sample.weight;
    fit.classes = sample.ClassCount();
    fit.grid = sample.time.size();
    fit.lastTime = sample.time.empty() ? 0 : sample.time.back();

    fit.causes.resize(static_cast<size_t>(sample.causeCount));
    for (int c = 0; c < sample.causeCount; ++c) {
        CauseEstimate& cause = fit.causes[static_cast<size_t>(c)];
        cause.name = static_cast<size_t>(c) < causeNames.size() ? causeNames[static_cast<size_t>(c)]
                                                                : std::to_string(c + 1);
        double cumulative = 0.0;
        for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j) {
            const double mass = result.mass[static_cast<size_t>(j)];
            if (!(mass > 0.0))
                continue;
            cumulative += mass;
            const Atom& atom = problem.AtomAt(j);
            const double right = sample.time[static_cast<size_t>(atom.rightIndex)];
            double left = atom.leftIndex < 0 ? -INFINITY : sample.time[static_cast<size_t>(atom.leftIndex)];
            // (t-, t], t- the double just below t, holds t alone.
            if (left == std::nextafter(right, -INFINITY))
                left = right;
            cause.atoms.push_back({left, right, mass, cumulative});
        }
    }
    if (problem.HasEndAtom())
        fit.massAfterLastTime = result.mass.back();
    return fit;
}

Fit EstimateIncidence(const Observations& data, const SolveSettings& settings)
{
    return EstimateReduced(ReduceObservations(data), settings, data.causeNames);
}

std::vector<Fit> EstimateGroups(const Observations& data, const SolveSettings& settings)
{
    std::vector<Fit> fits;
    for (const ReducedSample& sample : ReduceGroups(data))
        fits.push_back(EstimateReduced(sample, settings, data.causeNames));
    return fits;
}

} // namespace tilmar
