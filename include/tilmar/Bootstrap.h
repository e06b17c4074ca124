#pragma once
// Pointwise intervals for the cumulative incidence functions.
//
//   tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
//   tilmar::SolverOptions options;    // the same for the fit and every replicate
//   tilmar::Fit fit = tilmar::EstimateReduced(sample, options);
//   tilmar::BootstrapSettings settings;      // the adaptive interval
//   settings.times = {12, 24, 36};
//   tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings, options);
//
// A replicate draws the counts of the reduced classes from the multinomial
// law with class probabilities proportional to the class weights and total
// count m, out of n subjects: the total weight when every weight is a whole
// number (counts of identical rows), else the number of rows. It is solved on
// the grid of the times its classes use. Replicate r's draws depend on
// (seed, r) alone, so the intervals are the same bytes for any number of
// threads; the m records of replicate r are the first m of the draws of
// (seed, r), so the replicates of the smaller sizes are nested in the larger.
//
// The interval for F(t), with F̂ the estimate, F*_m a replicate's cumulative
// incidence at t and q_p the p-quantile of F*_m(t) - F̂(t) over the
// replicates used (R's quantile type 7), a = 1 - level:
//
//   [F̂(t) - (m/n)^beta q_{1-a/2}, F̂(t) - (m/n)^beta q_{a/2}],
//
// cut to [0, 1] and widened, where needed, to hold F̂(t); subsampling gives
// instead the symmetric interval of half-width h = (m/n)^beta Q_level, Q_p the
// p-quantile of |F*_m(t) - F̂(t)|, on the arcsine-square-root scale
// g(F) = asin(sqrt(F)), carried there by the delta method:
//
//   g^-1(g(F̂(t)) -+ h g'(F̂(t))),   g'(F) = 1 / (2 sqrt(F (1 - F))),
//
// as wide as F̂(t) -+ h to first order but reaching further up than down
// below 1/2. An estimated probability near 0 is skewed as a proportion is
// (it cannot fall far, it can rise), and on the raw scale the interval missed
// almost only on the high side where a cause's incidence is small: for the
// third cause of K = 3 (F = 0.04-0.08 at its lower quartile and median),
// coverage 0.86-0.91 at n = 2000 under current-status, mixed-case and
// whole-month inspection, nearly every miss above the interval; 0.92-0.93
// on this scale (docs/coverage-study.md and docs/bootstrap-and-comparison.md;
// the log scale, survfit's, over-corrected: a quarter of the cells above
// 0.97).
//
// Where every replicate agrees with F̂(t) (before
// a cause's first atom, where the estimate is 0 and so is every
// subsample's) yet some row of the cause brackets t (l < t < r, its event on
// either side of t), that would be the single point F̂(t) though F(t) is not
// known: as F never falls, the interval there reaches up to the upper end of
// the nearest later atom's interval with spread above F̂(t), and down to the
// lower end of the nearest earlier one below it. (The replicates' law about F̂ is skewed one way
// or the other by where the estimate's few steps near t happen to fall; the
// basic interval turns that skew around and misses on the side it shortens,
// covering 0.72-0.89 where the symmetric interval from the same replicates
// covers 0.91-0.98 at n = 2000 under continuous inspection.) The methods
// differ in m and beta:
//
//   subsampling   replicates at two sizes, n^0.7 and n^0.8 (at least 10,
//                 at most n); beta, the rate at which the estimate's spread
//                 shrinks, is estimated from them: the spread (the 10-90%
//                 range of F*_m - F̂) falls as m^-beta, so beta is minus the
//                 slope of log spread on log m, the median over the atoms'
//                 columns whose spread is positive at both sizes, held to
//                 [1/4, 1/2] (1/3 when no column qualifies). 1/2 is the rate
//                 of exact times and of inspection on a fixed grid, 1/3 that
//                 of continuous inspection, and samples of the sizes users
//                 have are often in between. The interval uses the larger
//                 size: the shorter the step from m to n, the less an error
//                 in beta counts, and the rate between the two largest sizes
//                 is the one nearest to n's (a slope over n^0.5 to n^0.8
//                 overstated it, 0.43 against 0.41 under mixed-case
//                 inspection at n = 10^4, and the intervals fell short).
//   n-out-of-n    m = n, beta not used (the basic bootstrap interval); sound
//                 at the root-n rate, too narrow at the cube-root one
//   m-out-of-n    a given m (default round(n^0.7)), beta = 1/3: sound at
//                 the cube-root rate when m/n is small, too wide at root n
//   closed-form   no replicates: where the sample has the closed form (exact
//                 event times, or events between consecutive times, and
//                 right censoring: HasClosedForm in tilmar/ClosedForm.h) the
//                 estimate is the Aalen–Johansen estimate, and the interval
//                 is its own, the infinitesimal-jackknife standard error on
//                 the log scale, as R's survfit gives it
//   adaptive      the default: closed-form where the sample has the closed
//                 form, else subsampling
//
// At a time t inside an atom (l, r] of a cause the estimate is not
// identified: any value from F̂ at l (cifLow, the mass of the atoms ending by
// t) to F̂ at r (cifHigh, with the atom's mass too) fits the data equally.
// The interval there runs from the lower end of cifLow's interval to the
// upper end of cifHigh's, each computed as above with the replicates' own
// low and high ends, and so covers the whole range. Where the two ends agree
// (the estimate is identified) the interval is cifLow's alone, as at the
// atoms' right ends.

#include "tilmar/Export.h"
#include "tilmar/Estimate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tilmar {

enum class IntervalMethod {
    Adaptive,    // ClosedForm where the sample has the closed form, else Subsampling
    ClosedForm,  // the Aalen–Johansen interval; samples with the closed form only
    Subsampling, // m out of n at two m, the rate estimated from the data
    NOutOfN,     // the basic bootstrap interval
    MOutOfN      // a given m, rescaled at the cube-root rate
};

// "adaptive", "closed-form", "subsampling", "n-out-of-n", "m-out-of-n".
TILMAR_API const char* IntervalMethodName(IntervalMethod method);
// The method of that name; false when there is none.
TILMAR_API bool IntervalMethodFromName(std::string_view name, IntervalMethod& method);

// The default m of m-out-of-n for a sample of n records: round(n^0.7), at least 1.
TILMAR_API std::size_t DefaultSubsample(std::size_t records);

// The range of each cause's estimate at each time: per cause and time, the
// low end (the mass of the atoms ending by the time) and the high end (with
// the mass of the atom the time lies inside, when there is one).
struct IncidenceRange {
    std::vector<std::vector<double>> low;
    std::vector<std::vector<double>> high;
};
TILMAR_API IncidenceRange IncidenceAt(const Fit& fit, const std::vector<double>& times);

inline constexpr std::uint64_t kDefaultSeed = 20261222;

struct BootstrapSettings {
    IntervalMethod method = IntervalMethod::Adaptive;
    int replicates = 200; // per size
    std::size_t m = 0;    // records per replicate for MOutOfN; 0: DefaultSubsample(n)
    double level = 0.95;  // strictly between 0 and 1
    std::uint64_t seed = kDefaultSeed;
    int threads = 0; // 0: the machine's cores
    // Start each replicate's solve from the full-sample estimate (when its
    // solve converged), its Newton systems solved by products: about two
    // thirds of the Newton steps of the solver's own start, each no dearer,
    // some 0.6 of the time per replicate at 10^5 records
    // (docs/bootstrap-and-comparison.md). The intervals agree either way up
    // to the solves' tolerance.
    bool warmStart = true;
    // Further times at which to give each cause's estimate and interval (any order).
    std::vector<double> times;
    // Replicates done so far (of all sizes), on the calling thread, about
    // once a second and at the end; it may throw to abandon the run.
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
    // Per cause, per settings.times entry: the two ends of the estimate's
    // range there (equal where it is identified) and the interval.
    std::vector<std::vector<double>> cifLow;
    std::vector<std::vector<double>> cifHigh;
    std::vector<std::vector<Interval>> atTimes;

    IntervalMethod method = IntervalMethod::Subsampling; // the one used, never Adaptive
    // The rate beta of the rescaling (estimated for Subsampling, 1/3 for
    // MOutOfN, 1/2 for ClosedForm and NOutOfN, whose intervals rest on it).
    double rate = 0;
    int replicates = 0;      // per size; 0 for ClosedForm
    int leftOut = 0;         // replicates that did not converge (not used)
    std::size_t m = 0;       // records per replicate of the interval (n for NOutOfN and ClosedForm)
    std::vector<std::size_t> sizes; // every size replicated (Subsampling: the two)
    std::size_t records = 0; // n
    double level = 0;
    std::uint64_t seed = 0;
};

// `fit` must be EstimateReduced's fit of `sample`; every replicate is solved
// with `options` (its progress callback not used), and a replicate whose
// solve does not converge is left out and counted. InputError for bad
// settings (replicates < 1, level outside (0, 1), m outside 1..n, a time
// that is not a number, ClosedForm on a sample without the closed form), bad
// options, or a fit that is not of this sample. When no replicate
// converged, every interval is [0, 1].
TILMAR_API Bands BootstrapIncidence(const ReducedSample& sample, const Fit& fit,
                                    const BootstrapSettings& settings, const SolverOptions& options = {});

} // namespace tilmar
