#include "tilmar/Bootstrap.h"

#include "api/Interval.h"
#include "api/NewtonOptions.h"
#include "exact/AalenJohansen.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"
#include "exact/Resampling.h"
#include "tilmar/ClosedForm.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tilmar {

namespace {

// The full-sample masses per atom of `problem`, from the fit's atoms with mass.
std::vector<double> FitMasses(const CMixtureProblem& problem, const ReducedSample& sample, const Fit& fit)
{
    const auto notOfSample = [] {
        return InputError("the fit given to the bootstrap is not the estimate of its sample");
    };
    if (fit.causes.size() != static_cast<size_t>(problem.CauseCount()))
        throw notOfSample();
    std::vector<double> mass(static_cast<size_t>(problem.AtomCount()), 0.0);
    for (int c = 0; c < problem.CauseCount(); ++c) {
        int j = problem.CauseBegin(c);
        for (const AtomEstimate& atom : fit.causes[static_cast<size_t>(c)].atoms) {
            while (j < problem.CauseBegin(c + 1) &&
                   sample.time[static_cast<size_t>(problem.AtomAt(j).rightIndex)] < atom.right)
                ++j;
            if (j == problem.CauseBegin(c + 1) ||
                sample.time[static_cast<size_t>(problem.AtomAt(j).rightIndex)] != atom.right)
                throw notOfSample();
            mass[static_cast<size_t>(j)] = atom.mass;
        }
    }
    if (problem.HasEndAtom())
        mass.back() = fit.massAfterLastTime;
    return mass;
}

// numbers (counts of identical rows, as a GROUP BY gives them) each weight
// is that many subjects; otherwise (no weights, or fractional ones) each row
// is one.
size_t Subjects(const ReducedSample& sample)
{
    auto whole = [](double count) { return count == std::floor(count); };
    bool counts = std::isfinite(sample.weight) && sample.weight < 9007199254740992.0;
    for (const ReducedPoint& e : sample.leftOnly)
        counts = counts && whole(e.count);
    for (int c = 0; c < sample.causeCount && counts; ++c) {
        for (const ReducedPoint& e : sample.rightOnly[static_cast<size_t>(c)])
            counts = counts && whole(e.count);
        for (const ReducedInterval& e : sample.interval[static_cast<size_t>(c)])
            counts = counts && whole(e.count);
    }
    return counts ? static_cast<size_t>(sample.weight) : sample.records;
}

// One value the intervals are for: a cause's cumulative incidence at a
// time, the low end of its range there (the mass of the atoms ending by the
// A replicate's values of every column, from its solved masses: per cause,
// the masses' running sums over the atoms in order of right end and in order
// of left end.
void ReplicateValues(const CMixtureProblem& problem, const std::vector<double>& time, const std::vector<double>& mass,
                     const std::vector<Column>& columns, double* row)
{
    const int causes = problem.CauseCount();
    std::vector<std::vector<std::pair<double, double>>> byRight(static_cast<size_t>(causes)), byLeft(byRight.size());
    for (int c = 0; c < causes; ++c) {
        for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j) {
            const int l = problem.AtomAt(j).leftIndex;
            const double left = l < 0 ? -INFINITY : time[static_cast<size_t>(l)];
            byRight[static_cast<size_t>(c)].push_back({RightTime(problem, time, j), mass[static_cast<size_t>(j)]});
            byLeft[static_cast<size_t>(c)].push_back({left, mass[static_cast<size_t>(j)]});
        }
    }
    for (auto* lists : {&byRight, &byLeft}) {
        for (auto& list : *lists) {
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            double sum = 0.0;
            for (auto& entry : list)
                entry.second = sum += entry.second;
        }
    }
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& column = columns[k];
        const auto& list = (column.high ? byLeft : byRight)[static_cast<size_t>(column.cause)];
        // High: atoms whose left end is before the time; low: whose right
        // end is at or before it.
        const auto end = column.high
                             ? std::lower_bound(list.begin(), list.end(), column.time,
                                                [](const auto& e, double t) { return e.first < t; })
                             : std::upper_bound(list.begin(), list.end(), column.time,
                                                [](double t, const auto& e) { return t < e.first; });
        row[k] = end == list.begin() ? 0.0 : (end - 1)->second;
    }
}

} // namespace

Bands BootstrapIncidence(const ReducedSample& sample, const Fit& fit, const BootstrapSettings& settings,
                         const SolverOptions& options)
{
    const NewtonSettings newton = NewtonOptions(options);
    if (!(settings.level > 0.0 && settings.level < 1.0))
        throw InputError("the level of the intervals must lie strictly between 0 and 1");
    for (const double t : settings.times)
        if (std::isnan(t))
            throw InputError("a time at which to give the intervals is NA; give numbers");
    if (settings.method == IntervalMethod::ClosedForm || settings.method == IntervalMethod::Adaptive) {
        const ClosedFormCurves curves(sample);
        if (settings.method == IntervalMethod::ClosedForm && !curves.Applies())
            throw InputError("the closed-form interval is that of the Aalen–Johansen estimate, for exact event "
                             "times and right censoring alone; these data have censored intervals: ask for the "
                             "adaptive interval");
        if (curves.Applies())
            return ClosedFormBands(curves, Subjects(sample), fit, settings);
    }
    if (settings.replicates < 1)
        throw InputError("the bootstrap needs at least 1 replicate, not " + std::to_string(settings.replicates));
    const size_t n = Subjects(sample);
    if (n == 0)
        throw InputError("the sample has no records to resample");
    BootstrapSettings chosen = settings;
    if (chosen.method == IntervalMethod::Adaptive)
        chosen.method = IntervalMethod::Subsampling;
    const std::vector<size_t> sizes = ReplicateSizes(chosen.method, chosen, n);

    const CMixtureProblem problem(sample);
    const std::vector<double> hat = FitMasses(problem, sample, fit);

    size_t atomColumns = 0;
    const std::vector<Column> columns = IntervalColumns(fit, settings.times, atomColumns);
    const size_t width = columns.size();
    const size_t B = static_cast<size_t>(settings.replicates);
    const size_t J = sizes.size();

    std::vector<double> weight(static_cast<size_t>(problem.ClassCount()));
    for (int i = 0; i < problem.ClassCount(); ++i)
        weight[static_cast<size_t>(i)] = problem.ClassCountOf(i);
    const CClassDraw classDraw(weight);

    // Where the sample's maximum has the closed form, so has every
    // replicate's (its classes are the sample's, some of count 0): it is the
    // closed form under the replicate's counts, on the sample's atoms.
    const CAalenJohansen closedForm(problem);

    // Job i solves replicate i % B at size J - 1 - i / B: the largest first.
    std::vector<double> values(J * B * width, 0.0);
    std::vector<char> used(J * B, 0);
    auto replicate = [&](int job) {
        const size_t r = static_cast<size_t>(job) % B;
        const size_t j = J - 1 - static_cast<size_t>(job) / B;
        CReplicateRandom random(settings.seed, static_cast<std::uint64_t>(r));
        std::vector<double> counts;
        classDraw.Draw(sizes[j], random, counts);
        if (closedForm.Applies()) {
            std::vector<double> mass;
            closedForm.MassesFor(counts.data(), mass);
            ReplicateValues(problem, sample.time, mass, columns, values.data() + (j * B + r) * width);
            used[j * B + r] = 1;
            return;
        }
        const ReducedSample part = CompactSample(sample, counts, sizes[j]);
        const CMixtureProblem resampled(part);
        const std::vector<double> start =
            settings.warmStart ? WarmStart(resampled, part, problem, sample.time, hat) : std::vector<double>();
        const NewtonResult result = SolveMixture(resampled, newton, {}, start.empty() ? nullptr : start.data());
        if (result.outcome != NewtonOutcome::Converged)
            return;
        ReplicateValues(resampled, part.time, result.mass, columns, values.data() + (j * B + r) * width);
        used[j * B + r] = 1;
    };
    const int jobs = static_cast<int>(J * B);
    std::function<void(int)> progress;
    if (settings.progress)
        progress = [&settings, jobs](int done) { settings.progress(done, jobs); };
    RunJobs(jobs, settings.threads, replicate, progress);

    ReplicateTable table{sizes, B, width, std::move(values), std::move(used)};
    return ReplicateBands(sample, chosen.method, settings, n, columns, atomColumns, table);
}

} // namespace tilmar
