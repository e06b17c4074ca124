#include "tilmar/Bootstrap.h"

#include "api/NewtonOptions.h"
#include "exact/AalenJohansen.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"
#include "exact/Resampling.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace tilmar {

const char* SchemeName(BootstrapScheme scheme)
{
    return scheme == BootstrapScheme::NOutOfN ? "n" : "m";
}

std::size_t DefaultSubsample(std::size_t records)
{
    const double m = std::round(std::pow(static_cast<double>(records), 0.7));
    return m < 1.0 ? 1 : static_cast<std::size_t>(m);
}

namespace {

// The full-sample masses per atom of `problem`, from the fit's atoms with mass.
std::vector<double> FitMasses(const CMixtureProblem& problem, const ReducedSample& sample, const Fit& fit,
                              std::vector<int>& rowAtom, std::vector<int>& rowCause)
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
            rowAtom.push_back(j);
            rowCause.push_back(c);
        }
    }
    if (problem.HasEndAtom())
        mass.back() = fit.massAfterLastTime;
    return mass;
}

// R's quantile type 7 of the values (which it reorders): the two order
// statistics it needs, found by selection, not by sorting.
double Quantile(std::vector<double>& values, double p)
{
    const double h = static_cast<double>(values.size() - 1) * p;
    const size_t low = static_cast<size_t>(std::floor(h));
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(std::min(low, values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    if (low + 1 >= values.size())
        return *at;
    const double next = *std::min_element(at + 1, values.end());
    return *at + (h - static_cast<double>(low)) * (next - *at);
}

// The subjects the replicates resample: with weights that are all whole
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

} // namespace

Bands BootstrapIncidence(const ReducedSample& sample, const Fit& fit, const BootstrapSettings& settings,
                         const SolverOptions& options)
{
    const NewtonSettings newton = NewtonOptions(options);
    if (settings.replicates < 1)
        throw InputError("the bootstrap needs at least 1 replicate, not " + std::to_string(settings.replicates));
    if (!(settings.level > 0.0 && settings.level < 1.0))
        throw InputError("the level of the intervals must lie strictly between 0 and 1");
    const size_t n = Subjects(sample);
    size_t draws = n;
    if (settings.scheme == BootstrapScheme::MOutOfN) {
        draws = settings.m == 0 ? DefaultSubsample(n) : settings.m;
        if (draws > n)
            throw InputError("m = " + std::to_string(draws) + " records per replicate is more than the sample's " +
                             std::to_string(n));
    }
    if (n == 0)
        throw InputError("the sample has no records to resample");

    const CMixtureProblem problem(sample);
    std::vector<int> rowAtom, rowCause;
    const std::vector<double> hat = FitMasses(problem, sample, fit, rowAtom, rowCause);
    const int causeCount = problem.CauseCount();

    // The columns: the rows of the fit, then the times per cause; each is a
    // cause, a time and the estimate there.
    std::vector<int> columnCause(rowCause);
    std::vector<double> columnTime, columnEstimate;
    for (int c = 0; c < causeCount; ++c) {
        for (const AtomEstimate& atom : fit.causes[static_cast<size_t>(c)].atoms) {
            columnTime.push_back(atom.right);
            columnEstimate.push_back(atom.cif);
        }
    }
    for (int c = 0; c < causeCount; ++c) {
        for (double t : settings.times) {
            double cumulative = 0.0;
            for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1) && RightTime(problem, sample.time, j) <= t;
                 ++j)
                cumulative += hat[static_cast<size_t>(j)];
            columnCause.push_back(c);
            columnTime.push_back(t);
            columnEstimate.push_back(cumulative);
        }
    }
    const size_t width = columnTime.size();
    const size_t B = static_cast<size_t>(settings.replicates);

    std::vector<double> weight(static_cast<size_t>(problem.ClassCount()));
    for (int i = 0; i < problem.ClassCount(); ++i)
        weight[static_cast<size_t>(i)] = problem.ClassCountOf(i);
    const CClassDraw classDraw(weight);

    // Where the sample's maximum has the closed form, so has every
    // replicate's (its classes are the sample's, some of count 0): it is the
    // closed form under the replicate's counts, on the sample's atoms, and a
    // column takes the sum of its cause's masses up to a place found once.
    const CAalenJohansen closedForm(problem);
    std::vector<size_t> columnPlace;
    if (closedForm.Applies()) {
        std::vector<std::vector<double>> rights(static_cast<size_t>(causeCount));
        for (int c = 0; c < causeCount; ++c)
            for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j)
                rights[static_cast<size_t>(c)].push_back(RightTime(problem, sample.time, j));
        for (size_t k = 0; k < width; ++k) {
            const std::vector<double>& right = rights[static_cast<size_t>(columnCause[k])];
            const auto count = std::upper_bound(right.begin(), right.end(), columnTime[k]) - right.begin();
            columnPlace.push_back(static_cast<size_t>(problem.CauseBegin(columnCause[k]) + columnCause[k] + count));
        }
    }

    // Written by the replicates' threads (those that converge), read only
    // where written.
    const std::unique_ptr<double[]> values(new double[B * width]);
    std::vector<char> used(B, 0);
    auto replicate = [&](int r) {
        CReplicateRandom random(settings.seed, static_cast<std::uint64_t>(r));
        std::vector<double> counts;
        classDraw.Draw(draws, random, counts);
        double* row = values.get() + static_cast<size_t>(r) * width;
        if (closedForm.Applies()) {
            std::vector<double> mass, sums;
            closedForm.MassesFor(counts.data(), mass);
            // Cause c's running sums at places CauseBegin(c) + c on.
            for (int c = 0; c < causeCount; ++c) {
                double sum = 0.0;
                sums.push_back(sum);
                for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j)
                    sums.push_back(sum += mass[static_cast<size_t>(j)]);
            }
            for (size_t k = 0; k < width; ++k)
                row[k] = sums[columnPlace[k]];
            used[static_cast<size_t>(r)] = 1;
            return;
        }
        const ReducedSample part = CompactSample(sample, counts, draws);
        const CMixtureProblem resampled(part);
        const std::vector<double> start =
            settings.warmStart ? WarmStart(resampled, part, problem, sample.time, hat) : std::vector<double>();
        const NewtonResult result = SolveMixture(resampled, newton, {}, start.empty() ? nullptr : start.data());
        if (result.outcome != NewtonOutcome::Converged)
            return;
        // Per cause, the right ends of its atoms and the running sums of
        // their masses; a column takes the sum over the atoms ending by its time.
        std::vector<std::vector<double>> rights(static_cast<size_t>(causeCount)), sums(rights.size());
        for (int c = 0; c < causeCount; ++c) {
            double sum = 0.0;
            sums[static_cast<size_t>(c)].push_back(0.0);
            for (int j = resampled.CauseBegin(c); j < resampled.CauseBegin(c + 1); ++j) {
                sum += result.mass[static_cast<size_t>(j)];
                rights[static_cast<size_t>(c)].push_back(RightTime(resampled, part.time, j));
                sums[static_cast<size_t>(c)].push_back(sum);
            }
        }
        for (size_t k = 0; k < width; ++k) {
            const std::vector<double>& right = rights[static_cast<size_t>(columnCause[k])];
            const size_t count =
                static_cast<size_t>(std::upper_bound(right.begin(), right.end(), columnTime[k]) - right.begin());
            row[k] = sums[static_cast<size_t>(columnCause[k])][count];
        }
        used[static_cast<size_t>(r)] = 1;
    };
    std::function<void(int)> progress;
    if (settings.progress)
        progress = [&settings](int done) { settings.progress(done, settings.replicates); };
    RunJobs(settings.replicates, settings.threads, replicate, progress);

    Bands bands;
    bands.scheme = settings.scheme;
    bands.replicates = settings.replicates;
    bands.m = draws;
    bands.records = n;
    bands.level = settings.level;
    bands.seed = settings.seed;
    for (size_t r = 0; r < B; ++r)
        bands.leftOut += used[r] ? 0 : 1;

    const double alpha = 1.0 - settings.level;
    const double scale = std::cbrt(static_cast<double>(draws) / static_cast<double>(n));
    std::vector<Interval> intervals(width);
    // The columns in blocks on the replicates' threads; each column's
    // interval depends on its values alone. A block's values are copied out
    // of the replicates' rows first, a short run of each row at a time.
    constexpr size_t kBlock = 128;
    auto block = [&](int b) {
        const size_t begin = static_cast<size_t>(b) * kBlock;
        const size_t size = std::min(width, begin + kBlock) - begin;
        std::vector<double> columns(size * B), deviation;
        for (size_t r = 0; r < B; ++r)
            if (used[r])
                for (size_t k = 0; k < size; ++k)
                    columns[k * B + r] = values[r * width + begin + k];
        for (size_t k = begin; k < begin + size; ++k) {
            const double estimate = columnEstimate[k];
            deviation.clear();
            for (size_t r = 0; r < B; ++r)
                if (used[r])
                    deviation.push_back(columns[(k - begin) * B + r] - estimate);
            Interval interval{0.0, 1.0};
            if (!deviation.empty()) {
                interval.lower = estimate - scale * Quantile(deviation, 1.0 - alpha / 2.0);
                interval.upper = estimate - scale * Quantile(deviation, alpha / 2.0);
            }
            interval.lower = std::max(0.0, std::min(interval.lower, estimate));
            interval.upper = std::min(1.0, std::max(interval.upper, estimate));
            intervals[k] = interval;
        }
    };
    RunJobs(static_cast<int>((width + kBlock - 1) / kBlock), settings.threads, block, {});

    bands.atoms.resize(static_cast<size_t>(causeCount));
    bands.estimate.resize(static_cast<size_t>(causeCount));
    bands.atTimes.resize(static_cast<size_t>(causeCount));
    for (size_t k = 0; k < rowAtom.size(); ++k)
        bands.atoms[static_cast<size_t>(rowCause[k])].push_back(intervals[k]);
    for (size_t k = rowAtom.size(); k < width; ++k) {
        bands.estimate[static_cast<size_t>(columnCause[k])].push_back(columnEstimate[k]);
        bands.atTimes[static_cast<size_t>(columnCause[k])].push_back(intervals[k]);
    }
    return bands;
}

} // namespace tilmar
