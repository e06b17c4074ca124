/*
 * Simulates censored competing-risks rows from a known law, and evaluates that law's cumulative
 * incidence and its inverse in closed form. For each row AppendSample settles a cause, then an
 * event time, then the visits, and stores only what those visits reveal. All randomness comes from
 * the caller's StudyRandom, so the number and order of draws are part of the result: adding,
 * dropping or moving one changes the rest of a seeded sample.
 */
#include "bench/StudySamples.h"

#include <algorithm>
#include <cmath>
#include <string>

double IncidenceLaw::Incidence(int k, double t) const
{
    const double s = shift.empty() ? 0.0 : shift[static_cast<size_t>(k)];
    if (t <= s)
        return 0.0;
    return probability[static_cast<size_t>(k)] * (1.0 - std::exp(-rate[static_cast<size_t>(k)] * (t - s)));
}

// Inverts Incidence at q times p_k. The probability cancels, so only rate and shift remain: q =
// 0.5 at rate 0.5 without a shift gives 2 ln 2, about 1.386. q has to lie in [0, 1); at 1 the time
// is infinite.
double IncidenceLaw::QuantileTime(int k, double q) const
{
    const double s = shift.empty() ? 0.0 : shift[static_cast<size_t>(k)];
    return s - std::log(1.0 - q) / rate[static_cast<size_t>(k)];
}

// The probabilities sum to 0.6, 0.7 and 0.7, so some subjects never fail. Any count other than 1
// or 2 gets the three-cause law.
IncidenceLaw StudyLaw(int causes)
{
    if (causes == 1)
        return {{0.6}, {1.0}, {}};
    if (causes == 2)
        return {{0.4, 0.3}, {1.0, 0.5}, {}};
    return {{0.3, 0.25, 0.15}, {1.0, 0.5, 2.0}, {}};
}

namespace {

constexpr Inspection kDesigns[] = {Inspection::CurrentStatus, Inspection::MixedCase, Inspection::Exact,
                                   Inspection::Grid,          Inspection::Month,     Inspection::Mixture};
// Indexed by the enum's value, so the order here must follow the declaration of Inspection.
constexpr const char* kDesignNames[] = {"current-status", "mixed-case", "exact", "grid", "month", "mixture"};

} // namespace

const char* InspectionName(Inspection inspection)
{
    return kDesignNames[static_cast<int>(inspection)];
}

// On failure the output argument keeps its old value.
bool InspectionFromName(const char* name, Inspection& inspection)
{
    for (const Inspection design : kDesigns) {
        if (std::string(name) == kDesignNames[static_cast<int>(design)]) {
            inspection = design;
            return true;
        }
    }
    return false;
}

double GridStep(Inspection inspection)
{
    return inspection == Inspection::Grid ? 0.25 : inspection == Inspection::Month ? 1.0 / 12.0 : 0.0;
}

namespace {

// The visits a row of the grid design keeps, at most.
constexpr int kMostVisits = 8;

} // namespace

// A negative group leaves data.group alone, so calls on the same data must agree on using it, or
// that column and the rows differ in length.
void AppendSample(tilmar::Observations& data, const IncidenceLaw& law, Inspection inspection, int n,
                  StudyRandom& random, int group)
{
    data.causeCount = law.Causes();
    double times[kMostVisits];
    for (int i = 0; i < n; ++i) {
        double u = random.Uniform();
        int cause = 0;
        // Walks the probabilities by subtraction. With p = (0.4, 0.3), u = 0.55 leaves 0.15 after
        // cause 1 and so picks cause 2; u = 0.8 leaves 0.4, then 0.1, and the cause stays 0.
        for (int k = 0; k < law.Causes() && cause == 0; ++k) {
            if (u < law.probability[static_cast<size_t>(k)])
                cause = k + 1;
            else
                u -= law.probability[static_cast<size_t>(k)];
        }
        // Infinity lies beyond every visit and censoring time, so a subject without a cause is
        // censored with no special case below.
        double event = INFINITY;
        if (cause > 0) {
            const size_t k = static_cast<size_t>(cause - 1);
            event = (law.shift.empty() ? 0.0 : law.shift[k]) - std::log1p(-random.Uniform()) / law.rate[k];
        }
        Inspection design = inspection;
        if (design == Inspection::Mixture) {
            const double v = random.Uniform();
            design = v < 1.0 / 3.0 ? Inspection::Exact : v < 2.0 / 3.0 ? Inspection::CurrentStatus : Inspection::MixedCase;
        }
        double left = NAN, right = NAN;
        int observed = 0;
        if (design == Inspection::Exact) {
            const double censor = 5.0 * random.Uniform();
            if (event <= censor) {
                left = right = event;
                observed = cause;
            } else {
                left = censor;
            }
            data.left.push_back(left);
            data.right.push_back(right);
            data.cause.push_back(observed);
            if (group >= 0)
                data.group.push_back(group);
            continue;
        }
        int count = 0;
        if (design == Inspection::Grid) {
            // Repeats the round of 20 quarters until a visit is kept, since times[0] is read
            // below. The cap keeps count within the array.
            while (count == 0)
                for (int quarter = 1; quarter <= 20 && count < kMostVisits; ++quarter)
                    if (random.Uniform() < 0.2)
                        times[count++] = 0.25 * quarter;
        } else {
            count = design == Inspection::CurrentStatus ? 1 : 1 + static_cast<int>(random.Uniform() * 4.0);
            for (int j = 0; j < count; ++j)
                times[j] = 5.0 * random.Uniform();
            if (design == Inspection::Month)
                for (int j = 0; j < count; ++j)
                    times[j] = std::ceil(times[j] * 12.0) / 12.0;
        }
        // Insertion sort, enough for at most eight visits; the bracketing below needs ascending
        // times.
        for (int j = 1; j < count; ++j)
            for (int m = j; m > 0 && times[m] < times[m - 1]; --m)
                std::swap(times[m], times[m - 1]);
        if (event <= times[0]) {
            right = times[0];
            observed = cause;
        } else if (event > times[count - 1]) {
            left = times[count - 1];
        } else {
            // Takes the first visit at or after the event, so left < event <= right holds even
            // when month rounding makes two visits coincide.
            for (int j = 1; j < count; ++j) {
                if (event <= times[j]) {
                    left = times[j - 1];
                    right = times[j];
                    break;
                }
            }
            observed = cause;
        }
        data.left.push_back(left);
        data.right.push_back(right);
        data.cause.push_back(observed);
        if (group >= 0)
            data.group.push_back(group);
    }
}
