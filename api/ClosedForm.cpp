/*
 * Gives pointwise confidence intervals for cumulative incidence without resampling, for samples
 * whose estimate has a closed form. A State builds the mixture problem and the estimate on it
 * once; CauseBands then takes one cause's incidence and variance curves, looks up each time by
 * binary search and turns estimate and standard error into an interval on the chosen scale. Ask
 * Applies before CauseBands, which throws where there is no closed form. AalenJohansenBands does
 * all of this for every cause in one call.
 */
#include "tilmar/ClosedForm.h"

#include "exact/AalenJohansen.h"
#include "exact/MixtureProblem.h"
#include "tilmar/InputError.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tilmar {

// ComplementaryLogLog leaves the switch for the final return, so a value outside the enumeration
// gets its name too.
const char* IntervalScaleName(IntervalScale scale)
{
    switch (scale) {
    case IntervalScale::Plain:
        return "plain";
    case IntervalScale::Log:
        return "log";
    case IntervalScale::LogLog:
        return "log-log";
    case IntervalScale::Logit:
        return "logit";
    case IntervalScale::ComplementaryLogLog:
        break;
    }
    return "cloglog";
}

namespace {

// The standard normal p-quantile, 0 < p < 1: Acklam's rational
// approximation (relative error below 1.2e-9), then two of Halley's steps on
// the distribution function, which leave it within rounding.
double NormalQuantile(double p)
{
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01,  -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    const double low = 0.02425;
    double x;
    // The tails use a formula in sqrt(-2 log p), the middle one in p - 0.5. Level 0.95 asks for p
    // = 0.975, still in the middle as 0.975 < 0.97575; level 0.99 asks for 0.995, in the upper
    // tail.
    if (p < low || p > 1.0 - low) {
        const double q = std::sqrt(-2.0 * std::log(p < low ? p : 1.0 - p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
        // The tail formula gives the negative quantile of the smaller tail; the upper one is its
        // mirror image.
        if (p > 1.0 - low) {
            x = -x;
        }
    } else {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    for (int step = 0; step < 2; ++step) {
        // e is the distribution function at x less p, written with erfc to keep its relative
        // accuracy far down the lower tail; u is e divided by the density.
        const double e = 0.5 * std::erfc(-x / std::numbers::sqrt2) - p;
        const double u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(0.5 * x * x);
        x -= u / (1.0 + 0.5 * x * u);
    }
    return x;
}

// The interval for estimate f with standard error s, z the quantile.
void Interval(double f, double s, double z, IntervalScale scale, double& lower, double& upper)
{
    const double w = z * s;
    lower = upper = f;
    // A standard error that is zero or NaN leaves both ends at f, without the clamp below.
    if (!(s > 0.0)) {
        return;
    }
    switch (scale) {
    case IntervalScale::Plain:
        lower = f - w;
        upper = f + w;
        break;
    case IntervalScale::Log:
        if (f > 0.0) {
            // With f = 0.2 and w = 0.1 the factor is exp(0.5), giving about 0.121 to 0.330. At f =
            // 0 the division is impossible, hence the upper end of 1 there.
            lower = f * std::exp(-w / f);
            upper = f * std::exp(w / f);
        } else {
            upper = 1.0;
        }
        break;
    case IntervalScale::LogLog:
        if (f > 0.0 && f < 1.0) {
            // k is w times the slope of log(-log f). As f < 1, the larger exponent gives the lower
            // end: f = 0.5 and w = 0.1 give k of about 0.289 and the interval 0.397 to 0.595.
            const double k = w / (f * -std::log(f));
            lower = std::pow(f, std::exp(k));
            upper = std::pow(f, std::exp(-k));
        } else if (f >= 1.0) {
            // At 0 or 1 the scale has no finite slope, so the end on the open side goes all the
            // way to the other bound.
            lower = 0.0;
        } else {
            upper = 1.0;
        }
        break;
    case IntervalScale::Logit:
        if (f > 0.0 && f < 1.0) {
            const double logit = std::log(f / (1.0 - f));
            // The slope of the logit is 1 / (f (1 - f)): f = 0.5 and w = 0.1 give k = 0.4 and
            // about 0.401 to 0.599.
            const double k = w / (f * (1.0 - f));
            lower = 1.0 / (1.0 + std::exp(-(logit - k)));
            upper = 1.0 / (1.0 + std::exp(-(logit + k)));
        } else if (f >= 1.0) {
            lower = 0.0;
        } else {
            upper = 1.0;
        }
        break;
    case IntervalScale::ComplementaryLogLog:
        if (f > 0.0 && f < 1.0) {
            const double q = 1.0 - f;
            // The log-log interval of q = 1 - f, turned round: the upper end for q gives the lower
            // end for f.
            const double k = w / (q * -std::log(q));
            lower = 1.0 - std::pow(q, std::exp(-k));
            upper = 1.0 - std::pow(q, std::exp(k));
        } else if (f >= 1.0) {
            lower = 0.0;
        } else {
            upper = 1.0;
        }
        break;
    }
    // Needed for the plain scale, where 0.05 - 0.08 falls below 0, and for the log scale, whose
    // upper end can pass 1.
    lower = std::clamp(lower, 0.0, 1.0);
    upper = std::clamp(upper, 0.0, 1.0);
}

// NaN times must be refused here: they compare false with everything, and the searches in
// CauseBands rely on an order.
void CheckRequest(double level, const std::vector<double>& times)
{
    if (!(level > 0.0 && level < 1.0)) {
        throw InputError("the interval's level " + std::to_string(level) +
                         " is not strictly between 0 and 1: write it as, e.g., 0.95");
    }
    for (size_t t = 0; t < times.size(); ++t) {
        if (std::isnan(times[t])) {
            throw InputError("time " + std::to_string(t + 1) + " of the interval is not a number: give numbers");
        }
    }
}

[[noreturn]] void ThrowNoClosedForm()
{
    throw InputError("the closed-form interval needs exact event times with right censoring (or events "
                     "between consecutive times of the sample); this sample has events observed in wider "
                     "intervals or by current status");
}

} // namespace

// Members are initialised in the order declared, so problem has to stay ahead of estimate, which
// is built on it.
struct ClosedFormCurves::State {
    explicit State(const ReducedSample& sample) : problem(sample), estimate(problem)
    {
        right.reserve(static_cast<size_t>(problem.AtomCount()));
        for (int j = 0; j < problem.AtomCount(); ++j) {
            // The end atom, after the last time, ends at +Inf.
            const size_t r = static_cast<size_t>(problem.AtomAt(j).rightIndex);
            right.push_back(r < sample.time.size() ? sample.time[r] : INFINITY);
        }
    }

    const MixtureProblem problem;
    const AalenJohansen estimate; // refers to problem: a State stays where it was made
    std::vector<double> right;     // per atom, its right end
};

// Holding the State through a pointer keeps its address fixed, which the reference from estimate
// to problem needs.
ClosedFormCurves::ClosedFormCurves(const ReducedSample& sample) : fState(std::make_unique<State>(sample)) {}

// Defined here because unique_ptr can delete a State only where the type is complete.
ClosedFormCurves::~ClosedFormCurves() = default;

bool ClosedFormCurves::Applies() const
{
    return fState->estimate.Applies();
}

std::vector<IncidenceBand> ClosedFormCurves::CauseBands(int cause, const std::vector<double>& times, double level,
                                                        IntervalScale scale) const
{
    CheckRequest(level, times);
    if (!Applies()) {
        ThrowNoClosedForm();
    }
    const MixtureProblem& problem = fState->problem;
    if (cause < 0 || cause >= problem.CauseCount()) {
        throw InputError("cause " + std::to_string(cause) + " is not one of the sample's " +
                         std::to_string(problem.CauseCount()) + " causes (numbered from 0)");
    }
    // The error is split evenly between two sides: level 0.95 gives p = 0.975 and z of about 1.96.
    const double z = NormalQuantile(0.5 + 0.5 * level);
    std::vector<double> incidence, variance;
    fState->estimate.CauseCurve(cause, incidence, variance);
    // The iterators bound this cause's atoms alone, so the end atom at +Inf stays out of the
    // search.
    const auto first = fState->right.begin() + problem.CauseBegin(cause);
    const auto end = fState->right.begin() + problem.CauseBegin(cause + 1);
    std::vector<IncidenceBand> bands;
    bands.reserve(times.size());
    // The cause's atoms ending at or before the last time: where the times
    // ascend, the next search starts there.
    auto past = first;
    double previous = -INFINITY;
    for (const double t : times) {
        // Past the last of the cause's atoms that ends at or before t.
        past = std::upper_bound(t >= previous ? past : first, end, t);
        previous = t;
        // Before the cause's first atom estimate and error both stay 0, and Interval returns [0,
        // 0] on every scale.
        IncidenceBand band{0.0, 0.0, 0.0, 0.0};
        if (past != first) {
            // The curves are numbered within the cause, from 0: with three atoms ended by t, k is
            // 2, the last of them.
            const size_t k = static_cast<size_t>(past - first) - 1;
            band.estimate = incidence[k];
            band.standardError = std::sqrt(variance[k]);
        }
        Interval(band.estimate, band.standardError, z, scale, band.lower, band.upper);
        bands.push_back(band);
    }
    return bands;
}

// Builds a whole State for the answer; a caller who goes on to ask for bands does better to keep
// one ClosedFormCurves.
bool HasClosedForm(const ReducedSample& sample)
{
    return ClosedFormCurves(sample).Applies();
}

std::vector<std::vector<IncidenceBand>> AalenJohansenBands(const ReducedSample& sample,
                                                           const std::vector<double>& times, double level,
                                                           IntervalScale scale)
{
    // CauseBands checks again, but checking here reports a bad level or time before the curves are
    // built.
    CheckRequest(level, times);
    const ClosedFormCurves curves(sample);
    if (!curves.Applies()) {
        ThrowNoClosedForm();
    }
    std::vector<std::vector<IncidenceBand>> bands;
    for (int c = 0; c < sample.causeCount; ++c) {
        bands.push_back(curves.CauseBands(c, times, level, scale));
    }
    return bands;
}

} // namespace tilmar
