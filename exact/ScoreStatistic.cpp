/*
 * Tests whether groups of subjects differ in their causes' event rates, by a chi-square per cause
 * and one over the causes together. The constructor does the work that no split changes: a score
 * per class and cause, the correlation of the scores across causes, and the pooled sums. Evaluate
 * then sums a split's counts against those scores, has CauseSums add up each cause's variance,
 * solves with QuadraticForm and hands the standardised scores to GlobalStatistic. After
 * construction the members are only read, and scratch vectors are per thread, so concurrent calls
 * share nothing they write. The problem is held by reference and must outlive the object.
 */
#include "exact/ScoreStatistic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tilmar {

namespace {

// x' A^- x for a symmetric positive semidefinite n x n matrix A (row-major),
// by the Cholesky factor A = L L' with the pivots below 1e-10 of the largest
// diagonal entry taken as 0 (their rows and columns left out). `z` becomes
// L^-1 x over the pivots kept, `rank` their number.
double QuadraticForm(std::vector<double> a, const std::vector<double>& x, size_t n, int& rank,
                     std::vector<double>& z)
{
    double largest = 0.0;
    for (size_t i = 0; i < n; ++i)
        largest = std::max(largest, a[i * n + i]);
    std::vector<char> kept(n, 0);
    for (size_t j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (size_t k = 0; k < j; ++k)
            if (kept[k])
                d -= a[j * n + k] * a[j * n + k];
        // A pivot this small means the row depends on those already kept. With A = [[1,1],[1,1]]
        // the second pivot is 1 - 1*1 = 0, so the rank is 1 and the form is x_0^2. A matrix
        // without a positive diagonal entry keeps nothing and gives rank 0.
        if (!(largest > 0.0) || d <= 1e-10 * largest)
            continue;
        kept[j] = 1;
        const double root = std::sqrt(d);
        a[j * n + j] = root;
        for (size_t i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (size_t k = 0; k < j; ++k)
                if (kept[k])
                    s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = s / root;
        }
    }
    z.clear();
    rank = 0;
    // y keeps the original positions, with 0 where a pivot was left out, while z is packed. The
    // two agree index by index only at full rank.
    std::vector<double> y(n, 0.0);
    double form = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (!kept[i])
            continue;
        double s = x[i];
        for (size_t k = 0; k < i; ++k)
            if (kept[k])
                s -= a[i * n + k] * y[k];
        y[i] = s / a[i * n + i];
        z.push_back(y[i]);
        form += y[i] * y[i];
        ++rank;
    }
    return form;
}

// The regularised upper incomplete gamma function Q(s, x).
double UpperGamma(double s, double x)
{
    if (!(x > 0.0))
        return 1.0;
    // The prefix x^s e^-x / Gamma(s) is formed in logs, as its factors can overflow or underflow
    // on their own.
    const double logPrefix = s * std::log(x) - x - std::lgamma(s);
    // The series for the lower function converges quickly here, the continued fraction beyond. For
    // s = 1, x = 1 the terms 1 + 1/2 + 1/6 + ... sum to e - 1, and 1 - (e - 1)/e = 0.368.
    if (x < s + 1.0) {
        double term = 1.0 / s, sum = term;
        for (int n = 1; n < 10000; ++n) {
            term *= x / (s + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-17)
                break;
        }
        return std::max(0.0, 1.0 - sum * std::exp(logPrefix));
    }
    // Lentz's continued fraction.
    const double tiny = 1e-300;
    double b = x + 1.0 - s, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int n = 1; n < 10000; ++n) {
        const double an = -n * (n - s);
        b += 2.0;
        d = an * d + b;
        // A zero here or in c would be divided by in the next step, so Lentz's method puts a tiny
        // value in its place.
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-16)
            break;
    }
    return std::exp(logPrefix) * h;
}

} // namespace

double ChiSquareUpper(double x, int df)
{
    // A chi-square with df degrees of freedom is twice a gamma variable of shape df/2, hence both
    // halves.
    return UpperGamma(0.5 * df, 0.5 * x);
}

ScoreStatistic::ScoreStatistic(const MixtureProblem& problem, const std::vector<double>& mass, double rho,
                                 std::size_t groupCount, std::size_t leftOnlyCount)
    : fProblem(problem), fMass(mass), fGroups(groupCount), fLeftOnly(leftOnlyCount)
{
    const size_t K = static_cast<size_t>(problem.CauseCount());
    const size_t classes = static_cast<size_t>(problem.ClassCount());
    fProb.resize(classes);
    problem.Probabilities(fMass.data(), fProb.data());
    // Atoms that belong to no cause keep weight 0.
    fWeight.assign(fMass.size(), 0.0);
    fScore.assign(classes * K, 0.0);
    std::vector<double> psi(fMass.size()), sums(classes);
    for (size_t k = 0; k < K; ++k) {
        const int begin = problem.CauseBegin(static_cast<int>(k)), end = problem.CauseBegin(static_cast<int>(k) + 1);
        // W(a) for each atom, then psi_a = p_a (w_a - W(a) + W(inf)): a class's
        // score is (its sum of psi) / prob - W(inf).
        double before = 0.0, cumulative = 0.0;
        std::fill(psi.begin(), psi.end(), 0.0);
        for (int j = begin; j < end; ++j) {
            const double p = fMass[static_cast<size_t>(j)];
            // Rounding can carry the summed masses just past 1, and a negative base would make pow
            // return NaN for a fractional rho.
            const double survival = std::max(0.0, 1.0 - before);
            const double w = rho == 0.0 ? 1.0 : std::pow(survival, rho);
            fWeight[static_cast<size_t>(j)] = w;
            // With no survival left the hazard would divide by 0, so the atom adds nothing to W.
            if (survival > 0.0)
                cumulative += w * (p / survival);
            psi[static_cast<size_t>(j)] = cumulative; // W(a) for now
            before += p;
        }
        for (int j = begin; j < end; ++j) {
            const size_t a = static_cast<size_t>(j);
            // Adding W(inf) makes psi 0 for whatever is not an event of this cause, so just the
            // cause's own atoms need filling. With masses 0.5 and 0.25 and rho = 0, W is 0.5 then
            // 1 and psi is 0.75 then 0.25; a class covering both atoms scores 1/0.75 - 1 = 1/3.
            psi[a] = fMass[a] * (fWeight[a] - psi[a] + cumulative);
        }
        problem.Probabilities(psi.data(), sums.data());
        for (size_t c = 0; c < classes; ++c)
            fScore[c * K + k] = (fProb[c] > 0.0 ? sums[c] / fProb[c] : 0.0) - cumulative;
    }
    // The scores' correlation over the subjects.
    double n = 0.0;
    // fScore stays uncentred: the mean is taken off here for the covariance, and Evaluate centres
    // the group sums itself.
    std::vector<double> mean(K, 0.0);
    for (size_t c = 0; c < classes; ++c) {
        const double count = problem.ClassCountOf(static_cast<int>(c));
        n += count;
        for (size_t k = 0; k < K; ++k)
            mean[k] += count * fScore[c * K + k];
    }
    for (double& m : mean)
        m /= n;
    // Left as sums of products, since a division by n would cancel in the correlation.
    std::vector<double> cov(K * K, 0.0);
    for (size_t c = 0; c < classes; ++c) {
        const double count = problem.ClassCountOf(static_cast<int>(c));
        for (size_t k = 0; k < K; ++k)
            for (size_t l = 0; l < K; ++l)
                cov[k * K + l] += count * (fScore[c * K + k] - mean[k]) * (fScore[c * K + l] - mean[l]);
    }
    // A cause whose scores do not vary over the subjects gets no test, and its zero variance must
    // not reach the division below.
    fTested.assign(K, 0);
    for (size_t k = 0; k < K; ++k)
        fTested[k] = cov[k * K + k] > 0.0 ? 1 : 0;
    fCorrelation.assign(K * K, 0.0);
    for (size_t k = 0; k < K; ++k)
        for (size_t l = 0; l < K; ++l)
            if (fTested[k] && fTested[l])
                fCorrelation[k * K + l] =
                    k == l ? 1.0 : cov[k * K + l] / std::sqrt(cov[k * K + k] * cov[l * K + l]);
    std::vector<double> counts(classes);
    for (size_t c = 0; c < classes; ++c)
        counts[c] = problem.ClassCountOf(static_cast<int>(c));
    // Comes last because Sum reads fProb, fMass and fScore.
    Sum(counts.data(), 1, fPooled);
}

// The first fLeftOnly classes hold the censored subjects and the rest those with an event. A
// stride of the group count picks one group's column out of a row-major split.
void ScoreStatistic::Sum(const double* count, std::size_t stride, GroupSums& sums) const
{
    const size_t K = static_cast<size_t>(fProblem.CauseCount());
    const size_t classes = fProb.size();
    const size_t atoms = fMass.size();
    // Each sum is taken in a local of its own, class by class in class
    // order, and stored once.
    double censored = 0.0;
    sums.gone.resize(fLeftOnly + 1);
    sums.gone[0] = 0.0;
    // gone[c] counts the subjects in the first c left-only classes: counts 2, 0, 3 give 0, 2, 2,
    // 5.
    for (size_t c = 0; c < fLeftOnly; ++c) {
        censored += count[c * stride];
        sums.gone[c + 1] = censored;
    }
    // Each thread's own work storage, kept from call to call.
    thread_local std::vector<double> eventCount;
    eventCount.resize(classes);
    // The storage may hold an earlier call's counts. Just the left-only part needs clearing, as
    // the loop below overwrites the rest.
    std::fill(eventCount.begin(), eventCount.begin() + static_cast<std::ptrdiff_t>(fLeftOnly), 0.0);
    double events = 0.0;
    for (size_t c = fLeftOnly; c < classes; ++c) {
        const double n = count[c * stride];
        events += n;
        eventCount[c] = n;
    }
    sums.censoredSubjects = censored;
    sums.eventSubjects = events;
    sums.score.resize(K);
    for (size_t k = 0; k < K; ++k) {
        double score = 0.0;
        for (size_t c = 0; c < classes; ++c)
            score += count[c * stride] * fScore[c * K + k];
        sums.score[k] = score;
    }
    sums.events.resize(atoms);
    fProblem.Derivatives(fProb.data(), eventCount.data(), sums.events.data());
}

// Adds into v and value.observed[k], so the caller must pass both sized and zeroed.
void ScoreStatistic::CauseSums(std::size_t k, const std::vector<GroupSums>& groups, bool everyGroup,
                               std::vector<double>& v, ScoreValue& value) const
{
    const size_t G = fGroups;
    const size_t m = G - 1;
    const size_t summed = groups.size();
    thread_local std::vector<double> atRisk, removed;
    atRisk.assign(G, 0.0);
    removed.assign(G, 0.0);
    double* observed = value.observed[k].data();
    double pooledRemoved = 0.0;
    const int begin = fProblem.CauseBegin(static_cast<int>(k)), end = fProblem.CauseBegin(static_cast<int>(k) + 1);
    for (int j = begin; j < end; ++j) {
        const size_t a = static_cast<size_t>(j);
        const size_t cover = static_cast<size_t>(fProblem.LeftOnlyCover(j));
        const double w = fWeight[a];
        // The pooled numbers, then each group's; the last group has the rest.
        const double Y = std::max(0.0, fPooled.eventSubjects - pooledRemoved) +
                         (fPooled.censoredSubjects - fPooled.gone[cover]);
        const double d = fMass[a] * fPooled.events[a];
        // Taken off after Y is formed, because events at an atom still count as at risk there; the
        // groups' removed follows the same order.
        pooledRemoved += d;
        double restY = Y, restD = d;
        for (size_t g = 0; g < summed; ++g) {
            const GroupSums& group = groups[g];
            atRisk[g] = std::max(0.0, group.eventSubjects - removed[g]) + (group.censoredSubjects - group.gone[cover]);
            const double event = fMass[a] * group.events[a];
            removed[g] += event;
            observed[g] += w * event;
            restY -= atRisk[g];
            restD -= event;
        }
        if (!everyGroup) {
            atRisk[m] = restY;
            observed[m] += w * restD;
        }
        // The hypergeometric variance divides by Y - 1. The atom's observed events are already
        // counted above, so skipping it affects the variance alone.
        if (!(Y > 1.0) || !(d > 0.0))
            continue;
        // With Y = 7, d = 1 and w = 1, f is 6/6 = 1, and a group with 3 at risk adds 3/7 * (1 -
        // 3/7) = 0.245 to its diagonal entry.
        const double f = w * w * d * (std::max(0.0, Y - d) / (Y - 1.0));
        for (size_t g = 0; g < m; ++g)
            for (size_t h = 0; h < m; ++h)
                v[g * m + h] += f * (atRisk[g] / Y) * ((g == h ? 1.0 : 0.0) - atRisk[h] / Y);
    }
}

// The same correlation applies to each of the m standardised dimensions, so the large form splits
// into m small ones whose values and ranks add up. Two causes and three groups give df 4, or 2
// when the causes' scores are perfectly correlated.
void ScoreStatistic::GlobalStatistic(const std::vector<std::vector<double>>& standardised,
                                     const std::vector<char>& full, ScoreValue& value) const
{
    const size_t K = full.size();
    const size_t m = fGroups - 1;
    std::vector<size_t> used;
    // A cause short of full rank has fewer than m standardised entries, so indexing it by dim
    // below would run past its end.
    for (size_t k = 0; k < K; ++k)
        if (full[k])
            used.push_back(k);
    const size_t r = used.size();
    if (r == 0)
        return;
    std::vector<double> correlation(r * r);
    for (size_t i = 0; i < r; ++i)
        for (size_t l = 0; l < r; ++l)
            correlation[i * r + l] = fCorrelation[used[i] * K + used[l]];
    std::vector<double> y(r), z;
    for (size_t dim = 0; dim < m; ++dim) {
        for (size_t i = 0; i < r; ++i)
            y[i] = standardised[used[i]][dim];
        int rank = 0;
        value.global += QuadraticForm(correlation, y, r, rank, z);
        value.globalDf += rank;
    }
}

ScoreValue ScoreStatistic::Evaluate(const std::vector<double>& split, bool everyGroup) const
{
    const size_t K = static_cast<size_t>(fProblem.CauseCount());
    const size_t G = fGroups;
    const size_t m = G - 1;

    // The groups from their subjects; unless `everyGroup`, the last is the
    // pooled sample less the others (exactly so when the groups are
    // identical), which saves its pass over the classes.
    const size_t summed = everyGroup ? G : m;
    thread_local std::vector<GroupSums> groups;
    // Groups left from an earlier call are reused for their capacity; Sum sets each of their
    // fields anew.
    groups.resize(summed);
    for (size_t g = 0; g < summed; ++g)
        Sum(split.data() + g, G, groups[g]);
    std::vector<double> subjects(G), score(G * K);
    double n = fPooled.eventSubjects + fPooled.censoredSubjects;
    {
        double rest = n;
        std::vector<double> restScore(fPooled.score);
        for (size_t g = 0; g < summed; ++g) {
            subjects[g] = groups[g].eventSubjects + groups[g].censoredSubjects;
            rest -= subjects[g];
            for (size_t k = 0; k < K; ++k) {
                score[g * K + k] = groups[g].score[k];
                restScore[k] -= groups[g].score[k];
            }
        }
        if (!everyGroup) {
            subjects[m] = rest;
            for (size_t k = 0; k < K; ++k)
                score[m * K + k] = restScore[k];
        }
    }

    // Per cause, its chi-square from the groups' centred scores and their
    // variance.
    ScoreValue value;
    value.statistic.assign(K, 0.0);
    value.df.assign(K, 0);
    value.observed.assign(K, std::vector<double>(G, 0.0));
    value.expected.assign(K, std::vector<double>(G, 0.0));
    std::vector<std::vector<double>> standardised(K);
    std::vector<char> full(K, 0);
    for (size_t k = 0; k < K; ++k) {
        std::vector<double> u(m), v(m * m, 0.0);
        for (size_t g = 0; g < G; ++g) {
            // A group's share of the pooled score is removed: 4 of 10 subjects with score 3
            // against a pooled 5 leave 3 - 0.4 * 5 = 1.
            const double centred = score[g * K + k] - subjects[g] / n * fPooled.score[k];
            if (g < m)
                u[g] = centred;
            // Expected is observed minus the centred score; the observed part is added once
            // CauseSums has filled it.
            value.expected[k][g] = -centred;
        }
        CauseSums(k, groups, everyGroup, v, value);
        for (size_t g = 0; g < G; ++g)
            value.expected[k][g] += value.observed[k][g];
        // An untested cause still reports observed and expected, but keeps statistic 0 and df 0
        // and stays out of the global test.
        if (!fTested[k])
            continue;
        int rank = 0;
        const double x = QuadraticForm(v, u, m, rank, standardised[k]);
        value.statistic[k] = rank > 0 ? x : 0.0;
        value.df[k] = rank;
        // An empty group among the first m leaves a zero row in v, so the rank falls below m and
        // the cause is tested on fewer degrees of freedom.
        full[k] = rank == static_cast<int>(m) ? 1 : 0;
    }
    GlobalStatistic(standardised, full, value);
    return value;
}

} // namespace tilmar
