#pragma once
// Do the groups share one law? A permutation likelihood-ratio test.
//
//   tilmar::Observations data = ...;   // with data.group and data.groupNames
//   tilmar::CompareSettings settings;
//   settings.permutations = 999;
//   tilmar::Comparison result = tilmar::CompareGroups(data, settings);
//
// The statistic is LR = 2 (sum over groups of the maximum log-likelihood of
// the group's own estimate - the maximum log-likelihood of the pooled
// estimate), every maximum from a certified solve on the pooled sample's grid.
// A permutation deals the groups' labels out to the subjects afresh, each
// group keeping its number of subjects: a row of weight w is w subjects (the
// weights must be whole numbers), and the subjects of each reduced class are
// split among the groups by the multivariate hypergeometric draw, so a
// counted table and the same data one row per subject give the same result.
// It recomputes LR; the p-value is (1 + #{LR* >= LR}) / (1 + P). Permutation
// p's draws depend on (seed, p) alone, so the result is the same bytes for
// any number of threads.

#include "tilmar/Export.h"
#include "tilmar/Bootstrap.h"
#include "tilmar/Estimate.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tilmar {

struct CompareSettings {
    int permutations = 999; // P, at least 1
    std::uint64_t seed = kDefaultSeed;
    int threads = 0; // 0: the machine's cores
    // Start each group's solve from the pooled estimate; slower with the
    // present solver, as for BootstrapSettings::warmStart.
    bool warmStart = false;
    // Permutations done so far, on the calling thread, about once a second
    // and at the end; it may throw to abandon the run.
    std::function<void(int done, int permutations)> progress;
};

struct Comparison {
    double statistic = 0;  // LR, >= 0; 0 when below its resolution
    // Values of LR* within the statistics' resolution (the certified gaps and
    // the rounding of the sums) of LR count as LR* >= LR.
    double resolution = 0;
    int permutations = 0;  // P asked for
    int leftOut = 0;       // permutations whose solves did not converge
    double pValue = 1;     // (1 + #{LR* >= LR}) / (1 + P - leftOut)
    double pValueSE = 0;   // its Monte Carlo standard error, sqrt(p (1 - p) / (P - leftOut))
    std::uint64_t seed = 0;
    double pooledLogLikelihood = 0;
    std::vector<double> groupLogLikelihood; // per group, in group order
    // Converged when the pooled solve and the groups' own were certified.
    // Otherwise the first of them that was not (its outcome, and `message`
    // says which and why): the statistic is then not known, it is given as 0
    // with pValue 1, and no permutation is run (leftOut = permutations).
    Outcome outcome = Outcome::Converged;
    std::string message;
};

// Every solve (pooled, per group, per permutation) uses `options` (its
// progress callback not used); the gaps it leaves enter the statistic's
// resolution. InputError for bad observations, fewer than two groups, a group
// without a row of positive weight, a weight that is not a whole number,
// permutations < 1, or bad options.
TILMAR_API Comparison CompareGroups(const Observations& data, const CompareSettings& settings = {},
                                    const SolverOptions& options = {});

} // namespace tilmar
