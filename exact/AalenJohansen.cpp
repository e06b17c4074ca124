#include "exact/AalenJohansen.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tilmar {

AalenJohansen::AalenJohansen(const MixtureProblem& problem) : fProblem(problem)
{
    const int atomCount = problem.AtomCount();
    const int leftCount = problem.LeftOnlyCount();
    const int causeCount = problem.CauseCount();
    if (!(problem.SampleSize() > 0.0) || atomCount == 0) {
        return;
    }
    // Every event class on one atom; every event-free class on some atom.
    for (int i = leftCount; i < problem.ClassCount(); ++i) {
        if (problem.FirstAtomOf(i) != problem.LastAtomOf(i)) {
            return;
        }
    }
    int covered = 0;
    for (int j = 0; j < atomCount; ++j) {
        covered = std::max(covered, problem.LeftCover(j));
    }
    if (covered < leftCount) {
        return;
    }
    fApplies = true;

    // The atoms by left end: each cause's atoms ascend in it, so their lists
    // merge; the atom after the end, when there is one, begins last.
    fOrder.reserve(static_cast<size_t>(atomCount));
    // Each cause's next atom and its left end (past the last: none left).
    constexpr int kNone = std::numeric_limits<int>::max();
    std::vector<int> next(static_cast<size_t>(causeCount)), head(static_cast<size_t>(causeCount));
    auto advance = [&](int c, int j) {
        next[static_cast<size_t>(c)] = j;
        head[static_cast<size_t>(c)] = j < problem.CauseBegin(c + 1) ? problem.AtomAt(j).leftIndex : kNone;
    };
    for (int c = 0; c < causeCount; ++c) {
        advance(c, problem.CauseBegin(c));
    }
    int previous = kNone;
    const int causeAtoms = problem.CauseBegin(causeCount);
    for (int placed = 0; placed < causeAtoms; ++placed) {
        int best = 0;
        for (int c = 1; c < causeCount; ++c) {
            if (head[static_cast<size_t>(c)] < head[static_cast<size_t>(best)]) {
                best = c;
            }
        }
        if (head[static_cast<size_t>(best)] != previous) {
            previous = head[static_cast<size_t>(best)];
            fSlotBegin.push_back(placed);
        }
        const int j = next[static_cast<size_t>(best)];
        fOrder.push_back(j);
        advance(best, j + 1);
    }
    if (problem.HasEndAtom()) {
        fSlotBegin.push_back(causeAtoms);
        fOrder.push_back(atomCount - 1);
    }
    fSlotBegin.push_back(atomCount);

    Count(problem.ClassCounts(), fOwn);
}

void AalenJohansen::Count(const double* counts, Tally& tally) const
{
    const MixtureProblem& problem = fProblem;
    const int atomCount = problem.AtomCount();
    const int leftCount = problem.LeftOnlyCount();
    const size_t slotCount = fSlotBegin.size() - 1;
    tally.events.assign(static_cast<size_t>(atomCount), 0.0);
    for (int i = leftCount; i < problem.ClassCount(); ++i) {
        tally.events[static_cast<size_t>(problem.FirstAtomOf(i))] += counts[i];
    }
    // The weight at risk in a slot: its events and those after, and the
    // event-free classes after its left end (those from its LeftCover on),
    // summed from the end so that a small risk set keeps its precision. One
    // more slot, empty, ends the list.
    tally.slots.assign(slotCount + 1, {0.0, 0.0});
    double eventsFrom = 0.0;
    double leftFrom = 0.0;
    int coverAfter = leftCount;
    for (size_t s = slotCount; s-- > 0;) {
        Slot& slot = tally.slots[s];
        for (int p = fSlotBegin[s]; p < fSlotBegin[s + 1]; ++p) {
            slot.events += tally.events[static_cast<size_t>(fOrder[static_cast<size_t>(p)])];
        }
        const int cover = problem.LeftCover(fOrder[static_cast<size_t>(fSlotBegin[s])]);
        double exits = 0.0;
        for (int i = coverAfter; i-- > cover;) {
            exits += counts[i];
        }
        leftFrom += exits;
        eventsFrom += slot.events;
        slot.atRisk = eventsFrom + leftFrom;
        coverAfter = cover;
    }

    tally.mass.assign(static_cast<size_t>(atomCount), 0.0);
    double survival = 1.0;
    for (size_t s = 0; s < slotCount; ++s) {
        const Slot& slot = tally.slots[s];
        if (problem.AtomAt(fOrder[static_cast<size_t>(fSlotBegin[s])]).cause < 0) {
            // The atom after the end, alone in the last slot, holds what the
            // slots before left.
            tally.mass[static_cast<size_t>(fOrder[static_cast<size_t>(fSlotBegin[s])])] = survival;
            continue;
        }
        if (!(slot.events > 0.0)) {
            continue; // no event under these counts (nothing at risk, maybe)
        }
        for (int p = fSlotBegin[s]; p < fSlotBegin[s + 1]; ++p) {
            const int j = fOrder[static_cast<size_t>(p)];
            tally.mass[static_cast<size_t>(j)] = survival * (tally.events[static_cast<size_t>(j)] / slot.atRisk);
        }
        survival *= (slot.atRisk - slot.events) / slot.atRisk;
    }
}

void AalenJohansen::MassesFor(const double* counts, std::vector<double>& mass) const
{
    // The tally's space is kept per thread for its next replicate, and the
    // masses are counted into the caller's own.
    thread_local Tally tally;
    tally.mass.swap(mass);
    Count(counts, tally);
    mass.swap(tally.mass);
}

void AalenJohansen::CauseCurve(int cause, std::vector<double>& incidence, std::vector<double>& variance) const
{
    incidence.clear();
    variance.clear();
    if (!fApplies) {
        return;
    }
    // With a the slot's 1 / (n - d) (0 when nothing survives it: no later
    // value depends on it), b = S / n, the hazards l = d / n of all causes
    // and l_c of this one, F the cause's incidence after the slot, and the
    // running sums to a slot P1 = sum a l, P2 = sum a F l, P3 = sum b l_c,
    // the derivative of F at slot t with respect to the weight of a class
    // last at risk in slot e <= t is F_t alpha + beta, with
    //   event-free:         alpha = P1(e),     beta = -P2(e) - P3(e)
    //   an event:           alpha = P1(e) - a, beta = -P2(e) - P3(e) + a F_e (+ b for this cause)
    // and, for a class still at risk after t, F_t P1(t) - P2(t) - P3(t).
    // So the variance at t takes the sums over the classes gone by t of
    // w alpha^2, w alpha beta and w beta^2.
    // The mass after the slots before (S) and the weight of the event-free
    // classes last at risk in a slot are taken along as the estimate took them.
    double p1 = 0.0, p2 = 0.0, p3 = 0.0;
    double saa = 0.0, sab = 0.0, sbb = 0.0;
    double f = 0.0;
    double survival = 1.0;
    const size_t slotCount = fSlotBegin.size() - 1;
    for (size_t s = 0; s < slotCount; ++s) {
        const Slot& slot = fOwn.slots[s];
        const int cover = fProblem.LeftCover(fOrder[static_cast<size_t>(fSlotBegin[s])]);
        const int coverAfter = s + 1 < slotCount
                                   ? fProblem.LeftCover(fOrder[static_cast<size_t>(fSlotBegin[s + 1])])
                                   : fProblem.LeftOnlyCount();
        double exits = 0.0;
        for (int i = coverAfter; i-- > cover;) {
            exits += fProblem.ClassCountOf(i);
        }
        double own = 0.0;
        bool ownAtom = false;
        for (int p = fSlotBegin[s]; p < fSlotBegin[s + 1]; ++p) {
            const int j = fOrder[static_cast<size_t>(p)];
            if (fProblem.AtomAt(j).cause == cause) {
                own = fOwn.events[static_cast<size_t>(j)];
                f += fOwn.mass[static_cast<size_t>(j)];
                ownAtom = true;
            }
        }
        const double n = slot.atRisk;
        const double d = slot.events;
        if (!(d > 0.0)) {
            // The slot of the atom after the end: nothing fails, nothing
            // leaves that the sums would see.
            continue;
        }
        const double a = n - d > 0.0 ? 1.0 / (n - d) : 0.0;
        const double b = survival / n;
        survival *= (n - d) / n;
        p1 += a * (d / n);
        p2 += a * f * (d / n);
        p3 += b * (own / n);
        const double alpha = p1 - a;
        const double beta = -p2 - p3 + a * f;
        // Event-free classes leaving; events of this cause; of the others.
        saa += exits * p1 * p1 + d * alpha * alpha;
        sab += exits * p1 * (-p2 - p3) + (d - own) * alpha * beta + own * alpha * (beta + b);
        sbb += exits * (p2 + p3) * (p2 + p3) + (d - own) * beta * beta + own * (beta + b) * (beta + b);
        if (ownAtom) {
            const double staying = fOwn.slots[s + 1].atRisk;
            const double still = f * p1 - p2 - p3;
            const double v = f * f * saa + 2.0 * f * sab + sbb + staying * still * still;
            incidence.push_back(f);
            variance.push_back(v > 0.0 ? v : 0.0);
        }
    }
}

} // namespace tilmar
