#pragma once
// The closed form: where every observed event is an exact time (or lies
// between two consecutive times of the sample) and every other record is
// right-censored, the maximum-likelihood estimate is the Aalen-Johansen
// estimate, which EstimateReduced computes directly (and certifies as any
// fit). Its variance then has a closed form too: the infinitesimal jackknife,
// as R's survfit (survival 3.x) reports it for the multi-state curve of
// Surv(time, factor(status)), with a weight counting records: a record of
// weight 2 is two identical records, so the variance is sum_i w_i U_i^2 (U_i
// the derivative of the estimate with respect to record i's weight), the
// same as survfit on the data with each record repeated. (survfit given
// weights = w instead takes sum_i (w_i U_i)^2, as for sampling weights; the
// reduced sample keeps only each class's total weight.)
//
//   tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
//   if (tilmar::HasClosedForm(sample)) {
//       auto bands = tilmar::AalenJohansenBands(sample, {1.0, 2.5}, 0.95, tilmar::IntervalScale::Log);
//       // bands[cause][time]: estimate, standard error, lower, upper
//   }
//
// or, to ask each cause at its own times, with the closed form built once:
//
//   const tilmar::ClosedFormCurves curves(sample);
//   if (curves.Applies()) {
//       auto first = curves.CauseBands(0, {1.0, 2.5}, 0.95, tilmar::IntervalScale::Log);
//   }

#include "tilmar/Export.h"
#include "tilmar/ReducedSample.h"

#include <memory>
#include <vector>

namespace tilmar {

// The scale on which a pointwise interval is symmetric, with z the normal
// quantile of the level, F the estimate and s its standard error (those of
// R's survfit conf.type, whose default is Log, and the complementary
// log-log of 1 - F):
//   Plain                F +- z s, cut to [0, 1]
//   Log                  F exp(+-z s / F), cut to 1
//   LogLog               F^exp(+-z s / (F |log F|))           (survfit's "log-log")
//   Logit                the logit of F +- z s / (F (1 - F))
//   ComplementaryLogLog  1 - (1 - F)^exp(+-z s / ((1 - F) |log(1 - F)|))
// Where the scale's derivative is infinite at F (F = 0 on the log scales,
// F = 1 on the others) the interval is [F, F] when s = 0, else as far as
// its range goes: [0, F] or [F, 1].
enum class IntervalScale { Plain, Log, LogLog, Logit, ComplementaryLogLog };

// "plain", "log", "log-log", "logit", "cloglog".
TILMAR_API const char* IntervalScaleName(IntervalScale scale);

struct IncidenceBand {
    double estimate;      // the cumulative incidence at the time
    double standardError;
    double lower;
    double upper;
};

// The closed form of one sample, built once: whether the sample's maximum
// has it and, one cause at a time, that cause's bands.
class TILMAR_API ClosedFormCurves {
public:
    explicit ClosedFormCurves(const ReducedSample& sample);
    ~ClosedFormCurves();
    ClosedFormCurves(const ClosedFormCurves&) = delete;
    ClosedFormCurves& operator=(const ClosedFormCurves&) = delete;

    bool Applies() const;
    // Cause `cause`'s bands (from 0) at each entry of `times`, in their
    // order, as AalenJohansenBands gives them; InputError as there, or when
    // there is no such cause. The cost is one pass over the classes and
    // atoms, and a search per time (over the atoms past the last time's
    // where the times ascend).
    std::vector<IncidenceBand> CauseBands(int cause, const std::vector<double>& times, double level = 0.95,
                                          IntervalScale scale = IntervalScale::Log) const;

private:
    struct State;
    std::unique_ptr<State> fState;
};

// Whether the sample's maximum has the closed form.
TILMAR_API bool HasClosedForm(const ReducedSample& sample);

// Per cause, per entry of `times` (in their order): the estimate (the
// cause's mass at or before the time) with its standard error and pointwise
// interval at `level`. InputError when the sample has no closed form, the
// level is not strictly between 0 and 1, or a time is not a number. The cost
// is one pass over the classes and atoms per cause, and a search per cause
// and time.
TILMAR_API std::vector<std::vector<IncidenceBand>> AalenJohansenBands(const ReducedSample& sample,
                                                                      const std::vector<double>& times,
                                                                      double level = 0.95,
                                                                      IntervalScale scale = IntervalScale::Log);

} // namespace tilmar
