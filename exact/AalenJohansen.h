#pragma once
// The maximum in closed form. When every event class of a mixture problem
// covers a single atom of its cause (exact event times with right censoring;
// events between two consecutive grid times, as on a visit schedule all
// subjects share; more generally any interval or current-status class whose
// range holds one atom of its cause), the likelihood is that of
// right-censored competing risks: prod_j p_j^d_j prod_i S(L_i)^w_i, S(L) the
// mass of the atoms after L. Order the atoms by
// their left ends; atoms of one left end (of different causes) form a slot.
// An event-free class at time L covers the atoms whose left end is at or
// after L, so it is at risk in the slots before those. The maximum is then
// the Aalen-Johansen estimate over the slots: with n the weight at risk in a
// slot, d its events and S the mass after the slots before it, each atom of
// the slot gets S d_j / n, and S becomes S (n - d) / n; the atom after the
// end gets what is left.
//
// Its variance is the infinitesimal jackknife: the derivative of a cause's
// cumulative incidence with respect to the weight of each class, squared,
// times the class's weight (a weight counts records), summed. Written out
// as sums over the slots it costs O(classes + atoms) per cause.

#include "exact/MixtureProblem.h"

#include <utility>
#include <vector>

namespace tilmar {

class AalenJohansen {
public:
    // Looks at `problem`'s classes and, when they have the closed form,
    // computes the estimate (in one pass over the classes and two over the
    // atoms).
    explicit AalenJohansen(const MixtureProblem& problem);

    bool Applies() const { return fApplies; }
    // Per atom of the problem, summing to 1 (when it applies).
    const std::vector<double>& Masses() const { return fOwn.mass; }
    // The same, handed over (Masses() is empty after it).
    std::vector<double> TakeMasses() { return std::move(fOwn.mass); }
    // Cause c's cumulative incidence and the variance of it just after each
    // of the cause's atoms, in atom order (when it applies).
    void CauseCurve(int cause, std::vector<double>& incidence, std::vector<double>& variance) const;
    // The maximum under other counts of the same classes (a replicate's:
    // ClassCount() of them, some 0), per atom of the problem; an atom whose
    // classes all have count 0 gets 0, and the masses sum to 1 less the mass
    // after the last event-free time that no atom of the problem holds.
    // Several threads may call it at once.
    void MassesFor(const double* counts, std::vector<double>& mass) const;

private:
    struct Slot {
        double atRisk; // weight at risk
        double events; // weight of its events
    };
    // What the counts decide.
    struct Tally {
        std::vector<double> events; // per atom, the weight of the classes covering it
        std::vector<Slot> slots;
        std::vector<double> mass;
    };
    void Count(const double* counts, Tally& tally) const;

    const MixtureProblem& fProblem;
    bool fApplies = false;
    std::vector<int> fOrder;     // the atoms by left end (cause order within a slot)
    std::vector<int> fSlotBegin; // per slot its first position in fOrder, and the end
    Tally fOwn;                  // under the problem's own counts
};

} // namespace tilmar
