#pragma once
// Do the groups share one law? Permutation tests of equal cumulative
// incidence functions.
//
//   tilmar::Observations data = ...;   // with data.group and data.groupNames
//   tilmar::CompareSettings settings;
//   settings.permutations = 999;
//   tilmar::Comparison result = tilmar::CompareGroups(data, settings);
//
// Every test permutes subjects: a permutation deals the groups' labels out to
// the subjects afresh, each group keeping its number of subjects; a row of
// weight w is w subjects (the weights must be whole numbers), and the
// subjects of each reduced class are split among the groups by the
// multivariate hypergeometric draw, so a counted table and the same data one
// row per subject give the same result. Permutation p's draws depend on
// (seed, p) alone, so the result is the same bytes for any number of threads.
// The p-value is (1 + #{T* >= T}) / (1 + P), exact when the groups' subjects
// are exchangeable under the null hypothesis (the same inspection process).
//
// The score tests (logrank, peto) are built from the pooled certified
// estimate alone: per cause a weighted log-rank statistic, the score of a
// group effect on that cause's subdistribution (each subject's expected
// log-rank score given its data under the pooled estimate, summed by group),
// as a chi-square with the log-rank variance, and a global chi-square over
// the causes (exact/ScoreStatistic.h has the formulas). With exact times,
// right censoring and one cause it is survdiff's log-rank test (rho = 0, or
// rho = 1 for peto). A permutation needs no solve. The asymptotic p-values
// are those of the chi-square law.
//
// The likelihood-ratio test (lr): LR = 2 (sum over groups of the maximum
// log-likelihood of the group's own estimate - the maximum log-likelihood of
// the pooled estimate), every maximum from a certified solve on the pooled
// sample's grid, two solves per permutation.

#include "tilmar/Export.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/Estimate.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tilmar {

enum class CompareStatistic {
    LogRank,        // the log-rank weight
    Peto,           // the weight S(t-) of Peto and Prentice (Fleming-Harrington rho = 1): early differences
    LikelihoodRatio // the likelihood ratio of the groups' own estimates
};

// "logrank", "peto", "lr".
TILMAR_API const char* StatisticName(CompareStatistic statistic);

struct CompareSettings {
    // The default: the most powerful over the designs of
    // docs/score-test-study.md that holds its level in all of them.
    CompareStatistic statistic = CompareStatistic::Peto;
    int permutations = 999; // P, at least 1
    std::uint64_t seed = kDefaultSeed;
    int threads = 0; // 0: the machine's cores
    // Start each group's solve from the pooled estimate, as
    // BootstrapSettings::warmStart starts a replicate's. Off: the whole test
    // took 1.06-1.09 times as long at 10^4 records (bench/RESULTS.md).
    bool warmStart = false;
    // Permutations done so far, on the calling thread, about once a second
    // and at the end; it may throw to abandon the run.
    std::function<void(int done, int permutations)> progress;
};

// One cause's score test.
struct CauseComparison {
    double statistic = 0;         // its chi-square
    int df = 0;                   // 0: the cause has no events to test
    double pValue = NAN;          // from the permutations
    double pValueSE = NAN;        // its Monte Carlo standard error
    double asymptoticPValue = NAN; // from the chi-square law with df degrees of freedom
    std::vector<double> observed; // per group: the (weighted) events of the cause, expected given the data
    std::vector<double> expected; // per group: what the pooled estimate expects; observed - expected is the score
};

struct Comparison {
    CompareStatistic test = CompareStatistic::Peto;
    // The global statistic: the score tests' chi-square over the causes, or
    // LR (>= 0; 0 when below its resolution).
    double statistic = 0;
    int df = 0;                    // the score tests' degrees of freedom; 0 for LR
    double asymptoticPValue = NAN; // the score tests' chi-square p-value; NaN for LR
    // LR: values of LR* within the statistics' resolution (the certified gaps
    // and the rounding of the sums) of LR count as LR* >= LR.
    double resolution = 0;
    int permutations = 0;  // P asked for
    int leftOut = 0;       // permutations whose solves did not converge
    double pValue = 1;     // (1 + #{LR* >= LR}) / (1 + P - leftOut)
    double pValueSE = 0;   // its Monte Carlo standard error, sqrt(p (1 - p) / (P - leftOut))
    std::uint64_t seed = 0;
    double pooledLogLikelihood = 0;
    std::vector<double> groupLogLikelihood; // LR: per group, in group order
    std::vector<CauseComparison> causes;    // the score tests: per cause
    // Converged when the pooled solve (and for LR the groups' own) were
    // certified. Otherwise the first of them that was not (its outcome, and
    // `message` says which and why): the statistic is then not known, it is
    // given as 0 with pValue 1, and no permutation is run (leftOut =
    // permutations).
    Outcome outcome = Outcome::Converged;
    std::string message;
};

// Every solve (pooled, and for LR per group and per permutation) uses
// `options` (its progress callback not used); the gaps it leaves enter LR's
// resolution. InputError for bad observations, fewer than two groups, a group
// without a row of positive weight, a weight that is not a whole number,
// permutations < 1, or bad options.
TILMAR_API Comparison CompareGroups(const Observations& data, const CompareSettings& settings = {},
                                    const SolverOptions& options = {});

} // namespace tilmar
