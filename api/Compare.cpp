/*
 * Tests by permutation whether groups of subjects differ in incidence. CompareGroups reduces the
 * pooled rows to classes, counts the subjects by class and group, and solves the pooled problem
 * once; a usable solution then goes to a score test or a likelihood-ratio test. Both deal the
 * pooled subjects into groups of the observed sizes again and again and compare each new statistic
 * with the observed one. The ratio test solves afresh for each group of each deal, while the score
 * test keeps reusing the pooled estimate. Permutations run as parallel jobs that share the tables
 * read-only and write to slots of their own.
 */
#include "tilmar/Compare.h"

#include "api/NewtonOptions.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"
#include "exact/Resampling.h"
#include "exact/ScoreStatistic.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tilmar {

const char* StatisticName(CompareStatistic statistic)
{
    switch (statistic) {
    case CompareStatistic::LogRank:
        return "logrank";
    case CompareStatistic::Peto:
        return "peto";
    case CompareStatistic::LikelihoodRatio:
        break;
    }
    // The likelihood ratio shares this return with any value outside the enumeration, so every
    // path returns a name.
    return "lr";
}

namespace {

// Each row's class number in the pooled problem (left-only, then per cause
// right-only and interval, as MixtureProblem numbers them), or -1 for a row
// left out of the likelihood. The row is read as ReduceObservations reads it.
std::vector<int> PooledClasses(const Observations& data, const ReducedSample& pooled)
{
    // The grid must ascend for the binary search. The index found is that of t itself only if t is
    // on the grid, so the times looked up must be altered exactly as the reduction altered them.
    const std::vector<double>& time = pooled.time;
    auto timeIndex = [&time](double t) {
        return static_cast<int>(std::lower_bound(time.begin(), time.end(), t) - time.begin());
    };
    // First class number of each cause's two lists. With 3 left-only classes and a first cause of
    // 2 right-only and 4 interval classes, its lists begin at 3 and 5, and the second cause begins
    // at 9.
    std::vector<int> rightBegin, intervalBegin;
    int next = static_cast<int>(pooled.leftOnly.size());
    for (int c = 0; c < pooled.causeCount; ++c) {
        rightBegin.push_back(next);
        next += static_cast<int>(pooled.rightOnly[static_cast<size_t>(c)].size());
        intervalBegin.push_back(next);
        next += static_cast<int>(pooled.interval[static_cast<size_t>(c)].size());
    }
    std::vector<int> cls(data.Rows(), -1);
    for (size_t i = 0; i < data.Rows(); ++i) {
        // An empty weight vector means weight 1 for each row. A row of weight 0 keeps -1, as does
        // a row with neither endpoint.
        if (!data.weight.empty() && data.weight[i] == 0)
            continue;
        double left = data.left[i];
        const double right = data.right[i];
        // NaN and the infinity on its own side both mean that an endpoint is absent.
        bool hasLeft = !std::isnan(left) && left != -INFINITY;
        const bool hasRight = !std::isnan(right) && right != INFINITY;
        // An exact time t becomes the half-open interval from the double just below t up to t. If
        // t is the lowest finite double, that neighbour is -infinity and the row counts as
        // right-only instead.
        if (hasLeft && hasRight && left == right) {
            left = std::nextafter(right, -INFINITY);
            hasLeft = left != -INFINITY;
        }
        if (hasLeft && !hasRight) {
            const int t = timeIndex(left);
            const auto& list = pooled.leftOnly;
            cls[i] = static_cast<int>(std::lower_bound(list.begin(), list.end(), t,
                                                       [](const ReducedPoint& e, int v) { return e.timeIndex < v; }) -
                                      list.begin());
        } else if (hasRight) {
            // Causes count from 1 in the data and from 0 here. The cause is read only for rows
            // with a right endpoint; a left-only row belongs to no cause.
            const size_t c = static_cast<size_t>(data.cause[i] - 1);
            const int r = timeIndex(right);
            if (!hasLeft) {
                const auto& list = pooled.rightOnly[c];
                cls[i] = rightBegin[c] +
                         static_cast<int>(std::lower_bound(list.begin(), list.end(), r,
                                                           [](const ReducedPoint& e, int v) { return e.timeIndex < v; }) -
                                          list.begin());
            } else {
                const int l = timeIndex(left);
                const auto& list = pooled.interval[c];
                // Interval classes are ordered by left index and then by right index, so (2, 5)
                // comes before (2, 7) and both before (3, 4). The comparison has to follow that
                // order or the search lands on another class.
                cls[i] = intervalBegin[c] +
                         static_cast<int>(std::lower_bound(list.begin(), list.end(), std::make_pair(l, r),
                                                           [](const ReducedInterval& e, std::pair<int, int> v) {
                                                               return std::make_pair(e.leftIndex, e.rightIndex) < v;
                                                           }) -
                                          list.begin());
            }
        }
    }
    return cls;
}

// The subjects of the sample by class and group: what a permutation deals
// afresh. A row of weight w is w subjects.
struct GroupTable {
    std::vector<double> split;               // classes x groups, row-major
    std::vector<double> classSize;           // subjects per class
    std::vector<std::uint64_t> groupSize;    // subjects per group
};

// Sums the rows' weights into the table, with groups of positive size guaranteed on return. Throws
// InputError when the weights cannot stand for whole subjects or a group has none.
GroupTable TabulateSubjects(const Observations& data, const ReducedSample& pooled, size_t classCount,
                            size_t groupCount)
{
    const std::vector<int> rowClass = PooledClasses(data, pooled);
    GroupTable table;
    table.split.assign(classCount * groupCount, 0.0);
    table.classSize.assign(classCount, 0.0);
    std::vector<double> groupWeight(groupCount, 0.0);
    double total = 0.0;
    for (size_t i = 0; i < data.Rows(); ++i) {
        // This comes before the weight check, so a row outside the likelihood raises no error over
        // a fractional weight.
        if (rowClass[i] < 0)
            continue;
        const double w = data.weight.empty() ? 1.0 : data.weight[i];
        // A weight of 2 passes and 1.5 is refused. NaN is refused too, since it differs from
        // itself; infinity passes here and is caught by the check on the total.
        if (w != std::floor(w)) {
            std::string shown;
            AppendShortest(shown, w);
            throw InputError(data.RowLabel(i) + ": " + ShowBytes(data.weightName, data.weightName.size()) + " is " +
                             shown +
                             "; the permutation test deals subjects between the groups, so it needs weights that "
                             "count subjects (whole numbers); fractional weights such as survey weights cannot be "
                             "permuted");
        }
        const size_t c = static_cast<size_t>(rowClass[i]), g = static_cast<size_t>(data.group[i]);
        // With 3 groups, class 2 and group 1 share cell 2 * 3 + 1 = 7.
        table.split[c * groupCount + g] += w;
        table.classSize[c] += w;
        groupWeight[g] += w;
        total += w;
    }
    // Doubles hold every whole number up to 2^53, so below this limit the sums are exact and the
    // conversion to integers loses nothing. The negated form also refuses a total that is NaN.
    if (!(total <= 9007199254740992.0))
        throw InputError("the weights count more than 2^53 subjects, more than the permutation test can count exactly");
    for (size_t g = 0; g < groupCount; ++g) {
        if (groupWeight[g] == 0)
            throw InputError("group " + data.groupNames[g] +
                             " has no row of positive weight with an endpoint, so there is nothing to compare");
        table.groupSize.push_back(static_cast<std::uint64_t>(groupWeight[g]));
    }
    return table;
}

// What one split of the subjects gives: the maxima in group order, the sum of the gaps, and
// whether all the solves were usable. The failure fields mean something only when `usable` is
// false.
struct GroupSolves {
    std::vector<double> logLikelihood;
    double gaps = 0;
    bool usable = true;
    // The first solve that is not usable: its group, outcome and gap.
    size_t failedGroup = 0;
    NewtonOutcome failure = NewtonOutcome::Converged;
    double failureGap = 0;
};

// A solve counts when its gap met the tolerance, or when double precision
// ran out with the gap still far below the statistic's scale.
bool Usable(const NewtonResult& result)
{
    // With a log-likelihood of -500, a stalled solve passes with a gap of up to 5e-7; the floor of
    // 1 keeps the limit at 1e-9 when the log-likelihood is near 0. A solve stopped by the
    // iteration limit does not count, however small its gap.
    return result.outcome == NewtonOutcome::Converged ||
           (result.outcome == NewtonOutcome::NoProgress &&
            result.gap <= 1e-9 * std::max(1.0, std::fabs(result.logLikelihood)));
}

// The groups' maxima under a split of the pooled classes, each solved from
// the pooled estimate where a warm start pays, and the LR from them.
struct GroupSolver {
    // These are references, so the pooled sample, problem, solution, table and settings must
    // outlive the solver. Solve is const and works in local variables, because the permutation
    // jobs share one solver across threads.
    const ReducedSample& pooled;
    const MixtureProblem& problem;
    const NewtonResult& whole;
    const GroupTable& table;
    const NewtonSettings& newton;
    const NewtonSettings warmNewton;
    const bool warmStart;
    const size_t classCount;
    const size_t groupCount;
    const size_t subjects;

    GroupSolver(const ReducedSample& pooled_, const MixtureProblem& problem_, const NewtonResult& whole_,
                const GroupTable& table_, const NewtonSettings& newton_, bool warmStart_)
        : pooled(pooled_), problem(problem_), whole(whole_), table(table_), newton(newton_),
          warmNewton(WarmSolveSettings(newton_)), warmStart(warmStart_),
          classCount(static_cast<size_t>(problem_.ClassCount())), groupCount(table_.groupSize.size()),
          subjects(SubjectsOf(table_))
    {
    }

    static size_t SubjectsOf(const GroupTable& table)
    {
        size_t subjects = 0;
        for (const std::uint64_t size : table.groupSize)
            subjects += static_cast<size_t>(size);
        return subjects;
    }

    // `split`: classes x groups, the subjects of each class in each group.
    GroupSolves Solve(const std::vector<double>& split) const
    {
        // Column g of the split becomes the class counts of group g, which is then compacted and
        // solved as a sample of its own.
        GroupSolves solves;
        std::vector<double> counts(classCount);
        for (size_t g = 0; g < groupCount; ++g) {
            for (size_t c = 0; c < classCount; ++c)
                counts[c] = split[c * groupCount + g];
            // The size is taken from the table and not summed from the split, so each split passed
            // in must keep the observed group sizes.
            const size_t size = static_cast<size_t>(table.groupSize[g]);
            const ReducedSample sample = CompactSample(pooled, counts, size);
            const MixtureProblem part(sample);
            const std::vector<double> start = warmStart && WarmStartPays(size, subjects)
                                                  ? WarmStart(part, sample, problem, pooled.time, whole.mass)
                                                  : std::vector<double>();
            // An empty start vector selects the cold solve with the caller's settings; otherwise
            // the solve begins at the mass carried over from the pooled estimate and uses the warm
            // settings.
            const NewtonResult result =
                start.empty() ? SolveMixture(part, newton) : SolveMixture(part, warmNewton, {}, start.data());
            solves.logLikelihood.push_back(result.logLikelihood);
            solves.gaps += result.gap;
            // Only the first failure is recorded, but the remaining groups are still solved, so
            // `logLikelihood` has one entry per group in any case.
            if (solves.usable && !Usable(result)) {
                solves.usable = false;
                solves.failedGroup = g;
                solves.failure = result.outcome;
                solves.failureGap = result.gap;
            }
        }
        return solves;
    }

    // LR from the group maxima, and how far its rounding and the gaps may
    // put it from the true value.
    double Statistic(const GroupSolves& solves, double& resolution) const
    {
        double sum = 0.0, scale = std::fabs(whole.logLikelihood);
        for (double l : solves.logLikelihood) {
            sum += l;
            scale += std::fabs(l);
        }
        // The gaps are doubled because the statistic is twice a difference of log-likelihoods. The
        // second term allows for rounding: 100 classes and a scale of 2000 give about 64 * 2.2e-16
        // * 10 * 2000 = 2.8e-10.
        resolution = 2.0 * (solves.gaps + whole.gap) +
                     64.0 * std::numeric_limits<double>::epsilon() * std::sqrt(static_cast<double>(classCount)) * scale;
        const double lr = 2.0 * (sum - whole.logLikelihood);
        // Separate maxima cannot sum to less than the pooled one in exact arithmetic, so a
        // negative value, or one within the resolution, is reported as 0.
        return lr > resolution ? lr : 0.0;
    }
};

// The permutation p-value: the share of the permutations whose LR reaches
// the observed one within the two resolutions, the unusable ones left out.
void PermutationPValue(const std::vector<double>& permuted, const std::vector<double>& permutedResolution,
                       const std::vector<char>& used, Comparison& comparison)
{
    const size_t P = permuted.size();
    size_t atLeast = 0, counted = 0;
    for (size_t p = 0; p < P; ++p) {
        // An unusable permutation enters neither the numerator nor the denominator.
        if (!used[p])
            continue;
        ++counted;
        // With an observed 5.0 and resolutions of 0.01 and 0.02, a permuted value counts from 4.97
        // up, so ties blurred by the solves still count as ties.
        if (permuted[p] >= comparison.statistic - (comparison.resolution + permutedResolution[p]))
            ++atLeast;
    }
    comparison.leftOut = static_cast<int>(P - counted);
    // The observed split counts as one more permutation, so the p-value is never 0: 49 of 999
    // reaching it gives 50 / 1000 = 0.05. With none counted it is 1.
    comparison.pValue = static_cast<double>(1 + atLeast) / static_cast<double>(1 + counted);
    // In the same example the standard error is the root of 0.05 * 0.95 / 999, about 0.0069. The
    // guard avoids dividing by 0 when no permutation counted.
    comparison.pValueSE =
        counted == 0 ? 0.0 : std::sqrt(comparison.pValue * (1.0 - comparison.pValue) / static_cast<double>(counted));
}

// The permutation likelihood-ratio test: two certified solves per
// permutation. Returns the groups' first solve that was not usable, if any.
GroupSolves LikelihoodRatioTest(const ReducedSample& pooled, const MixtureProblem& problem, const NewtonResult& whole,
                                const GroupTable& table, const CompareSettings& settings,
                                const NewtonSettings& newton, Comparison& comparison)
{
    const GroupSolver solver(pooled, problem, whole, table, newton, settings.warmStart);
    const GroupSolves observed = solver.Solve(table.split);
    // Returning before `comparison` is touched leaves the caller to describe the failure.
    if (!observed.usable)
        return observed;
    comparison.message = "the pooled and the groups' estimates met the tolerance";
    comparison.statistic = solver.Statistic(observed, comparison.resolution);
    comparison.groupLogLikelihood = observed.logLikelihood;

    const size_t P = static_cast<size_t>(settings.permutations);
    std::vector<double> permuted(P, 0.0), permutedResolution(P, 0.0);
    // Elements are char because vector<bool> packs its flags into shared words, and jobs on
    // different threads writing neighbouring flags would race.
    std::vector<char> used(P, 0);
    auto permutation = [&](int p) {
        // The random stream depends on the seed and the permutation's number alone, so the deal is
        // the same whichever thread runs it and in whatever order.
        ReplicateRandom random(settings.seed, static_cast<std::uint64_t>(p));
        std::vector<double> split;
        DealSubjects(random, table.classSize, table.groupSize, split);
        const GroupSolves solves = solver.Solve(split);
        permuted[static_cast<size_t>(p)] = solver.Statistic(solves, permutedResolution[static_cast<size_t>(p)]);
        used[static_cast<size_t>(p)] = solves.usable ? 1 : 0;
    };
    std::function<void(int)> progress;
    if (settings.progress)
        progress = [&settings](int done) { settings.progress(done, settings.permutations); };
    RunJobs(settings.permutations, settings.threads, permutation, progress);

    // Reads the arrays that the jobs fill, so it has to follow RunJobs.
    PermutationPValue(permuted, permutedResolution, used, comparison);
    return observed;
}

// A score test of the log-rank family: the pooled estimate's scores, summed
// by group afresh for every permutation, with no solve.
void ScoreTest(const ReducedSample& pooled, const MixtureProblem& problem, const NewtonResult& whole,
               const GroupTable& table, const CompareSettings& settings, Comparison& comparison)
{
    comparison.message = "the pooled estimate met the tolerance";
    // The caller sends the likelihood ratio elsewhere, so a statistic other than Peto is the
    // log-rank here.
    const double rho = settings.statistic == CompareStatistic::Peto ? 1.0 : 0.0;
    const ScoreStatistic score(problem, whole.mass, rho, table.groupSize.size(), pooled.leftOnly.size());
    const ScoreValue observed = score.Evaluate(table.split, true);
    const size_t K = observed.statistic.size();

    const size_t P = static_cast<size_t>(settings.permutations);
    // With 2 causes a row has 3 values: permutation 4 has its global statistic at index 12 and its
    // causes' at 13 and 14.
    std::vector<double> permuted(P * (K + 1), 0.0); // per permutation: the global statistic, then the causes'
    auto permutation = [&](int p) {
        ReplicateRandom random(settings.seed, static_cast<std::uint64_t>(p));
        // One buffer per thread saves an allocation per permutation. It still holds the previous
        // deal on entry, so DealSubjects must set every cell.
        thread_local std::vector<double> split;
        DealSubjects(random, table.classSize, table.groupSize, split);
        const ScoreValue value = score.Evaluate(split);
        double* out = &permuted[static_cast<size_t>(p) * (K + 1)];
        out[0] = value.global;
        for (size_t k = 0; k < K; ++k)
            out[1 + k] = value.statistic[k];
    };
    std::function<void(int)> progress;
    if (settings.progress)
        progress = [&settings](int done) { settings.progress(done, settings.permutations); };
    RunJobs(settings.permutations, settings.threads, permutation, progress);

    // A permuted statistic within 1e-9 of the observed one, relative, counts
    // as at least as large: the permutations of identical groups tie.
    auto pValue = [&](size_t column, double statistic, double& se) {
        // Column 0 is the global statistic and column 1 + k that of cause k. For an observed 8 the
        // threshold lies 8e-9 below it.
        size_t atLeast = 0;
        for (size_t p = 0; p < P; ++p)
            if (permuted[p * (K + 1) + column] >= statistic * (1.0 - 1e-9))
                ++atLeast;
        // Unlike in the ratio test, no permutation is left out, as none needs a solve. P is at
        // least 1, which CompareGroups checks, so the division below is defined.
        const double value = static_cast<double>(1 + atLeast) / static_cast<double>(1 + P);
        se = std::sqrt(value * (1.0 - value) / static_cast<double>(P));
        return value;
    };
    comparison.statistic = observed.global;
    comparison.df = observed.globalDf;
    comparison.pValue = pValue(0, observed.global, comparison.pValueSE);
    // With no degrees of freedom there is no chi-square reference, and the asymptotic value is
    // NaN.
    comparison.asymptoticPValue = observed.globalDf > 0 ? ChiSquareUpper(observed.global, observed.globalDf) : NAN;
    for (size_t k = 0; k < K; ++k) {
        CauseComparison cause;
        cause.statistic = observed.statistic[k];
        cause.df = observed.df[k];
        // A cause without degrees of freedom is still listed, but its p-values stay as
        // CauseComparison initialises them.
        if (cause.df > 0) {
            cause.pValue = pValue(1 + k, cause.statistic, cause.pValueSE);
            cause.asymptoticPValue = ChiSquareUpper(cause.statistic, cause.df);
        }
        cause.observed = observed.observed[k];
        cause.expected = observed.expected[k];
        comparison.causes.push_back(cause);
    }
}

} // namespace

Comparison CompareGroups(const Observations& data, const CompareSettings& settings, const SolverOptions& options)
{
    const NewtonSettings newton = NewtonOptions(options);
    // The tabulation indexes its arrays by the rows' cause and group numbers without checking
    // them, so this call must stay ahead of it.
    CheckObservations(data);
    if (settings.permutations < 1)
        throw InputError("the comparison needs at least 1 permutation, not " + std::to_string(settings.permutations));
    const size_t groupCount = data.groupNames.size();
    if (data.group.empty() || groupCount < 2)
        throw InputError("the comparison needs at least two groups, and the data have " +
                         std::string(data.group.empty() || groupCount == 0 ? "none" : "one"));

    const ReducedSample pooled = ReduceObservations(data);
    const MixtureProblem problem(pooled);
    const size_t classCount = static_cast<size_t>(problem.ClassCount());
    // Tabulating before the solve means that unsuitable weights or an empty group are reported
    // before the solve is paid for.
    const GroupTable table = TabulateSubjects(data, pooled, classCount, groupCount);

    const NewtonResult whole = SolveMixture(problem, newton);
    Comparison comparison;
    comparison.test = settings.statistic;
    comparison.permutations = settings.permutations;
    comparison.seed = settings.seed;
    // Without a certified statistic there is nothing to permute.
    auto unsolved = [&](const std::string& which, NewtonOutcome outcome, double gap) {
        // All the permutations are reported as left out, and the fields not yet set, such as the
        // p-value, keep their initial values.
        comparison.outcome = FromNewton(outcome);
        comparison.message = which + ": " + OutcomeMessage(comparison.outcome, gap, options);
        comparison.leftOut = settings.permutations;
        return comparison;
    };
    if (!Usable(whole))
        return unsolved("the pooled estimate", whole.outcome, whole.gap);
    // Set before either test, so the pooled maximum is reported even when a group's solve fails
    // later.
    comparison.pooledLogLikelihood = whole.logLikelihood;
    if (settings.statistic != CompareStatistic::LikelihoodRatio) {
        ScoreTest(pooled, problem, whole, table, settings, comparison);
        return comparison;
    }
    // A success leaves `outcome` at its initial value; only `unsolved` changes it.
    const GroupSolves observed = LikelihoodRatioTest(pooled, problem, whole, table, settings, newton, comparison);
    if (!observed.usable)
        return unsolved("the estimate of group " + data.groupNames[observed.failedGroup], observed.failure,
                        observed.failureGap);
    return comparison;
}

} // namespace tilmar
