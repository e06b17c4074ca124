#pragma once
// Pointwise bootstrap intervals for the cumulative incidence functions.
//
//   tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
//   tilmar::SolverOptions options;    // the same for the fit and every replicate
//   tilmar::Fit fit = tilmar::EstimateReduced(sample, options);
//   tilmar::BootstrapSettings settings;
//   settings.replicates = 200;
//   tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings, options);
//
// A replicate draws the counts of the reduced classes from the multinomial
// law with class probabilities proportional to the class weights and total
// count n or m, n the sample's subjects: the total weight when every weight
// is a whole number (counts of identical rows), else the number of rows. It
// is solved on the grid of the times its classes use (optionally from the
// full-sample estimate). Replicate r's draws depend on (seed, r) alone, so
// the intervals are the same bytes for any number of threads.
//
// The interval for F(t), with F̂ the estimate, F*_m a replicate's cumulative
// incidence at t (its mass up to and including t) and q_p the p-quantile of
// F*_m(t) - F̂(t) over the replicates used (R's quantile type 7):
//
//   [F̂(t) - (m/n)^(1/3) q_{1-a/2}, F̂(t) - (m/n)^(1/3) q_{a/2}],  a = 1 - level,
//
// cut to [0, 1] and widened, where needed, to hold F̂(t). For m out of n it
// is the rescaled subsampling interval (the estimate converges at rate n^(1/3)
// and m/n -> 0 makes the replicates' law consistent for it); for n out of n
// (m = n) it is the basic bootstrap interval.

#include "tilmar/Export.h"
#include "tilmar/Estimate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tilmar {

enum class BootstrapScheme {
    NOutOfN, // n records per replicate, the basic interval
    MOutOfN  // m records per replicate, the rescaled interval
};

// "n", "m".
TILMAR_API const char* SchemeName(BootstrapScheme scheme);

// The default m for a sample of n records: round(n^0.7), at least 1.
TILMAR_API std::size_t DefaultSubsample(std::size_t records);

inline constexpr std::uint64_t kDefaultSeed = 20261222;

struct BootstrapSettings {
    int replicates = 200;
    BootstrapScheme scheme = BootstrapScheme::MOutOfN;
    std::size_t m = 0; // records per replicate for MOutOfN; 0: DefaultSubsample(n)
    double level = 0.95; // strictly between 0 and 1
    std::uint64_t seed = kDefaultSeed;
    int threads = 0; // 0: the machine's cores
    // Start each replicate's solve from the full-sample estimate. With the
    // present solver this takes about half the Newton steps of the solver's
    // own start, but dearer ones (the start's support is large from the
    // first step, and the dense bounded solve is rebuilt every step), and is
    // 10-30% slower overall (docs/bootstrap-and-comparison.md), so replicates
    // start from the solver's own start unless asked. The intervals agree either way up
    // to the solves' tolerance.
    bool warmStart = false;
    // Further times at which to give each cause's interval (any order).
    std::vector<double> times;
    // Replicates done so far, on the calling thread, about once a second and
    // at the end; it may throw to abandon the run.
    std::function<void(int done, int replicates)> progress;
};

struct Interval {
    double lower;
    double upper;
};

struct Bands {
    // Per cause, per atom of the fit (the rows of the estimate table): the
    // interval for the cause's cumulative incidence at the atom's right end.
    std::vector<std::vector<Interval>> atoms;
    // Per cause, per settings.times entry: the estimate there and its interval.
    std::vector<std::vector<double>> estimate;
    std::vector<std::vector<Interval>> atTimes;

    BootstrapScheme scheme = BootstrapScheme::MOutOfN;
    int replicates = 0;     // asked for
    int leftOut = 0;        // replicates that did not converge (not used)
    std::size_t m = 0;      // records per replicate (n for NOutOfN)
    std::size_t records = 0; // n
    double level = 0;
    std::uint64_t seed = 0;
};

// `fit` must be EstimateReduced's fit of `sample`; every replicate is solved
// with `options` (its progress callback not used), and a replicate whose
// solve does not converge is left out and counted. InputError for bad
// settings (replicates < 1, level outside (0, 1), m outside 1..n), bad
// options, or a fit that is not of this sample. When no replicate converged,
// every interval is [0, 1].
TILMAR_API Bands BootstrapIncidence(const ReducedSample& sample, const Fit& fit,
                                    const BootstrapSettings& settings, const SolverOptions& options = {});

} // namespace tilmar
