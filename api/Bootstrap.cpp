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
std::vector<double> FitMasses(const MixtureProblem& problem, const ReducedSample& sample, const Fit& fit)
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

// The first position from `pos` on (up to `end`) where `counted` fails,
// `counted` holding at every position before `pos` and failing from some
// position on: steps that double, then a binary search within the last.
template <class Counted>
size_t Advance(const std::vector<double>& value, size_t pos, size_t end, Counted counted)
{
    for (size_t step = 1; pos < end && counted(value[pos]); step *= 2) {
        const size_t probe = std::min(end, pos + step);
        if (!counted(value[probe - 1]))
            return static_cast<size_t>(
                std::partition_point(value.begin() + static_cast<std::ptrdiff_t>(pos),
                                     value.begin() + static_cast<std::ptrdiff_t>(probe - 1), counted) -
                value.begin());
        pos = probe;
    }
    return pos;
}

// A thread's work space for the values of its replicates.
struct ValueWork {
    std::vector<double> right, left; // per cause's atom, its ends
    std::vector<size_t> ends;        // per column, as ColumnEnds finds them
    std::vector<double> sum;         // per cause's atom, the running sum of the cause's masses
};

// Per column, one past the last atom of its cause whose mass it counts. A
// cause's atoms are disjoint and ascend, so that their right ends and their
// left ends ascend alike: a low end counts the atoms whose right end is at or
// before the time, a high end those whose left end is before it. The columns
// of the fit's rows ascend within a cause, so each search goes on from the
// last.
void ColumnEnds(const MixtureProblem& problem, const std::vector<double>& time, const std::vector<Column>& columns,
                ValueWork& work)
{
    const size_t atoms = static_cast<size_t>(problem.CauseBegin(problem.CauseCount()));
    work.right.resize(atoms);
    work.left.resize(atoms);
    for (size_t j = 0; j < atoms; ++j) {
        const int l = problem.AtomAt(static_cast<int>(j)).leftIndex;
        work.left[j] = l < 0 ? -INFINITY : time[static_cast<size_t>(l)];
        work.right[j] = RightTime(problem, time, static_cast<int>(j));
    }
    work.ends.resize(columns.size());
    // Per end (low, high), the cause and time of the last column and where
    // its search ended.
    int cause[2] = {-1, -1};
    double last[2] = {0.0, 0.0};
    size_t pos[2] = {0, 0};
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& column = columns[k];
        const int e = column.high ? 1 : 0;
        const size_t end = static_cast<size_t>(problem.CauseBegin(column.cause + 1));
        if (cause[e] != column.cause || column.time < last[e])
            pos[e] = static_cast<size_t>(problem.CauseBegin(column.cause));
        cause[e] = column.cause;
        last[e] = column.time;
        const double t = column.time;
        pos[e] = column.high ? Advance(work.left, pos[e], end, [t](double left) { return left < t; })
                             : Advance(work.right, pos[e], end, [t](double right) { return right <= t; });
        work.ends[k] = pos[e];
    }
}

// A replicate's values of every column, from its masses and the columns'
// ends (`ends`, as ColumnEnds finds them): per cause, the running sums of
// the masses over its atoms.
void ReplicateValues(const MixtureProblem& problem, const double* mass, const std::vector<Column>& columns,
                     const std::vector<size_t>& ends, std::vector<double>& sum, double* row)
{
    sum.resize(static_cast<size_t>(problem.CauseBegin(problem.CauseCount())));
    for (int c = 0; c < problem.CauseCount(); ++c) {
        double running = 0.0;
        for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j)
            sum[static_cast<size_t>(j)] = running += mass[j];
    }
    for (size_t k = 0; k < columns.size(); ++k)
        row[k] = ends[k] == static_cast<size_t>(problem.CauseBegin(columns[k].cause)) ? 0.0 : sum[ends[k] - 1];
}

// Every replicate at every size solved on the settings' threads, its values
// at the columns in its row of the table; a replicate whose solve does not
// converge is marked unused.
ReplicateTable RunReplicates(const ReducedSample& sample, const Fit& fit, const BootstrapSettings& settings,
                             const NewtonSettings& newton, const std::vector<size_t>& sizes,
                             const std::vector<Column>& columns)
{
    const size_t n = Subjects(sample);
    const MixtureProblem problem(sample);
    const std::vector<double> hat = FitMasses(problem, sample, fit);
    // A start from the estimate where it is the sample's maximum.
    const bool warm = settings.warmStart && fit.outcome == Outcome::Converged;
    const NewtonSettings warmNewton = WarmSolveSettings(newton);

    const size_t width = columns.size();
    const size_t B = static_cast<size_t>(settings.replicates);
    const size_t J = sizes.size();

    std::vector<double> weight(static_cast<size_t>(problem.ClassCount()));
    for (int i = 0; i < problem.ClassCount(); ++i)
        weight[static_cast<size_t>(i)] = problem.ClassCountOf(i);
    const ClassDraw classDraw(weight);

    // Where the sample's maximum has the closed form, so has every
    // replicate's (its classes are the sample's, some of count 0): it is the
    // closed form under the replicate's counts, on the sample's atoms.
    const AalenJohansen closedForm(problem);
    // Their columns are read at the same atoms in every replicate.
    ValueWork closedFormEnds;
    if (closedForm.Applies())
        ColumnEnds(problem, sample.time, columns, closedFormEnds);

    // Job i solves replicate i % B at size J - 1 - i / B: the largest first.
    std::vector<double> values(J * B * width, 0.0);
    std::vector<char> used(J * B, 0);
    auto replicate = [&](int job) {
        const size_t r = static_cast<size_t>(job) % B;
        const size_t j = J - 1 - static_cast<size_t>(job) / B;
        ReplicateRandom random(settings.seed, static_cast<std::uint64_t>(r));
        thread_local std::vector<double> counts, mass;
        thread_local ValueWork work;
        classDraw.Draw(sizes[j], random, counts);
        if (closedForm.Applies()) {
            closedForm.MassesFor(counts.data(), mass);
            ReplicateValues(problem, mass.data(), columns, closedFormEnds.ends, work.sum,
                            values.data() + (j * B + r) * width);
            used[j * B + r] = 1;
            return;
        }
        const ReducedSample part = CompactSample(sample, counts, sizes[j]);
        const MixtureProblem resampled(part);
        const std::vector<double> start = warm && WarmStartPays(sizes[j], n)
                                              ? WarmStart(resampled, part, problem, sample.time, hat)
                                              : std::vector<double>();
        const NewtonResult result =
            start.empty() ? SolveMixture(resampled, newton) : SolveMixture(resampled, warmNewton, {}, start.data());
        if (result.outcome != NewtonOutcome::Converged)
            return;
        ColumnEnds(resampled, part.time, columns, work);
        ReplicateValues(resampled, result.mass.data(), columns, work.ends, work.sum,
                        values.data() + (j * B + r) * width);
        used[j * B + r] = 1;
    };
    const int jobs = static_cast<int>(J * B);
    std::function<void(int)> progress;
    if (settings.progress)
        progress = [&settings, jobs](int done) { settings.progress(done, jobs); };
    RunJobs(jobs, settings.threads, replicate, progress);

    return ReplicateTable{sizes, B, width, std::move(values), std::move(used)};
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

    size_t atomColumns = 0;
    const std::vector<Column> columns = IntervalColumns(fit, settings.times, atomColumns);
    ReplicateTable table = RunReplicates(sample, fit, settings, newton, sizes, columns);
    return ReplicateBands(sample, chosen.method, settings, n, columns, atomColumns, table);
}

} // namespace tilmar
