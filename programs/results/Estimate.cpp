/*
 * Brings the library's fits and tilmar's parsed output into one form, Estimate, and derives from
 * it what drawing and checking need. Printed output has only cumulative values at support points,
 * so its atoms are rebuilt from differences between neighbouring values. GroupTotals merges the
 * causes of each group into one step function, and EstimateWarnings uses those totals beside the
 * causes' own values.
 */
#include "programs/results/Estimate.h"

#include "text/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tilmar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// "" or " in group G", as the warnings name a group.
std::string InGroup(const Estimate& estimate, const GroupFit& fit)
{
    return estimate.grouped ? " in group " + ShowBytes(fit.group) : std::string();
}

} // namespace

bool HasBands(const Estimate& estimate)
{
    // The first fit answers for all, which holds because either every fit has bands or none has.
    return !estimate.fits.empty() && estimate.fits.front().bands.has_value();
}

std::size_t CauseCount(const Estimate& estimate)
{
    return estimate.fits.empty() ? 0 : estimate.fits.front().fit.causes.size();
}

double LastTime(const Estimate& estimate)
{
    // Starting from minus infinity lets negative times win the maximum; 0 stands only for an
    // estimate without fits.
    double last = estimate.fits.empty() ? 0 : -kInfinity;
    for (const GroupFit& fit : estimate.fits)
        last = std::max(last, fit.fit.lastTime);
    return last;
}

Estimate EstimateOfFits(std::vector<GroupFit> fits, bool grouped)
{
    // Infinity is the start of the minimum and also marks that no atom was met. An atom open to
    // the left counts by its right end: (-Inf, 2] and (2, 5] give 2.
    Estimate estimate{std::move(fits), grouped, kInfinity};
    for (const GroupFit& fit : estimate.fits)
        for (const CauseEstimate& cause : fit.fit.causes)
            for (const AtomEstimate& atom : cause.atoms)
                estimate.firstTime = std::min(estimate.firstTime, std::isfinite(atom.left) ? atom.left : atom.right);
    // Without atoms there is no time to begin at, and infinity could not serve as the end of an
    // axis.
    if (estimate.firstTime == kInfinity)
        estimate.firstTime = 0;
    return estimate;
}

Estimate EstimateOfFit(const Fit& fit)
{
    return EstimateOfFits({{std::string(), fit, std::nullopt}}, false);
}

// Turns each cause's cumulative values into atoms. With times 1, 2, 4, support {0, 2} and values
// 0.2, 0.5, the atoms are (-Inf, 1] with mass 0.2 and (2, 4] with mass 0.3. The left end is the
// preceding grid time, not the preceding support point.
Estimate EstimateFromOutput(const TilmarOutput& out)
{
    Fit fit;
    fit.grid = out.time.size();
    fit.lastTime = out.time.empty() ? 0 : out.time.back().value;
    for (size_t k = 0; k < out.causes.size(); ++k) {
        const ListedCause& listed = out.causes[k];
        CauseEstimate cause{"cause " + std::to_string(k + 1), {}};
        cause.atoms.reserve(listed.support.size());
        double before = 0;
        for (size_t i = 0; i < listed.support.size(); ++i) {
            const size_t j = static_cast<size_t>(listed.support[i]);
            const double value = listed.values[i].value;
            // Times that differ beyond the 6 printed digits print alike: the
            // support points at one printed time make one atom.
            if (!cause.atoms.empty() && cause.atoms.back().right == out.time[j].value) {
                // The merged atom keeps its first left end, adds the masses and takes the later
                // value: 0.1 and then 0.25 at one printed time give mass 0.25 and cif 0.25.
                cause.atoms.back().mass += value - before;
                cause.atoms.back().cif = value;
            } else {
                cause.atoms.push_back({j == 0 ? -kInfinity : out.time[j - 1].value, out.time[j].value,
                                       value - before, value});
            }
            // Updated after a merge as well, so that the next mass is measured from the latest
            // value.
            before = value;
        }
        fit.causes.push_back(std::move(cause));
    }
    Estimate estimate;
    estimate.firstTime = out.time.empty() ? 0 : out.time.front().value;
    estimate.fits.push_back({std::string(), std::move(fit), std::nullopt});
    return estimate;
}

// Gives one list per fit, in the order of the fits, so the two can share an index. A cause
// reaching 0.2 at time 1 and 0.5 at time 3, with another reaching 0.1 at time 3, gives the changes
// 0.2, 0.3 and 0.1 and the totals 0.2 at 1 and 0.6 at 3.
std::vector<std::vector<TotalStep>> GroupTotals(const Estimate& estimate)
{
    std::vector<std::vector<TotalStep>> totals;
    for (const GroupFit& group : estimate.fits) {
        // Each atom's end changes its cause's value from the one before.
        std::vector<TotalStep> changes;
        for (const CauseEstimate& cause : group.fit.causes) {
            double before = 0;
            for (const AtomEstimate& atom : cause.atoms) {
                // Taken from the cif values and not from the stored mass, so the total follows the
                // curves even where mass and cif differ by rounding.
                changes.push_back({atom.right, atom.cif - before});
                before = atom.cif;
            }
        }
        // A stable sort keeps changes at equal times in cause order, so the floating-point sum is
        // formed in a fixed order.
        std::stable_sort(changes.begin(), changes.end(),
                         [](const TotalStep& a, const TotalStep& b) { return a.time < b.time; });
        std::vector<TotalStep> total;
        double sum = 0;
        for (const TotalStep& change : changes) {
            sum += change.value;
            // Changes at one time end in a single step holding their full sum; partial sums are
            // overwritten.
            if (!total.empty() && total.back().time == change.time)
                total.back().value = sum;
            else
                total.push_back({change.time, sum});
        }
        totals.push_back(std::move(total));
    }
    return totals;
}

std::vector<std::string> EstimateWarnings(const Estimate& estimate)
{
    std::vector<std::string> warnings;
    const std::string certified = "; tilmar-exact gives the certified estimate";
    for (const GroupFit& group : estimate.fits)
        for (const CauseEstimate& cause : group.fit.causes) {
            // Starting at 0 means that a negative first value is reported as a decrease too.
            double before = 0;
            for (const AtomEstimate& atom : cause.atoms) {
                if (atom.cif < before) {
                    warnings.push_back("the values of " + ShowBytes(cause.name) + InGroup(estimate, group) +
                                       " decrease at time " + Shortest(atom.right) + ", from " + Shortest(before) +
                                       " to " + Shortest(atom.cif) + certified);
                    // Leaves only this cause's atoms, so each cause is reported once at most and
                    // the others are still checked.
                    break;
                }
                before = atom.cif;
            }
        }
    // A sum of correctly rounded values may pass 1 by a few units in the
    // last place; more than that is the estimate's own.
    const double bound = 1 + 64 * std::numeric_limits<double>::epsilon();
    const std::vector<std::vector<TotalStep>> totals = GroupTotals(estimate);
    for (size_t g = 0; g < totals.size(); ++g)
        for (const TotalStep& step : totals[g])
            if (step.value > bound) {
                const GroupFit& group = estimate.fits[g];
                const std::string in = InGroup(estimate, group);
                // With a single cause the total is that cause's own curve, so the message names it
                // instead of speaking of a total.
                warnings.push_back((group.fit.causes.size() == 1 ? "the values of " + ShowBytes(group.fit.causes[0].name) +
                                                                       in + " reach "
                                                                 : "the total of the causes" + in + " is ") +
                                   Shortest(step.value) + " at time " + Shortest(step.time) + ", above 1" + certified);
                // Ends this group's steps at the first excess; the next group is still checked.
                break;
            }
    return warnings;
}

} // namespace tilmar
