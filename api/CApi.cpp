// The C interface over the C++ one: every call catches every exception at
// the boundary and turns it into a status and the handle's message.

#include "tilmar/tilmar.h"

#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"

#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The state behind the opaque C handle. A run replaces data, samples and fits together and empties
// bands; a bootstrap fills bands from samples and fits. The calls therefore go run, then bootstrap
// or compare, then the copying ones.
struct tilmar_estimate {
    // Changed only through the setters, which store a value once it has passed CheckSolverOptions.
    tilmar::SolverOptions options;
    tilmar_progress progress = nullptr;
    // Handed back to the callback as it came; nothing here reads or frees it.
    void* user = nullptr;

    // Kept after the run because the comparison works from the records, not from the reduced
    // samples.
    tilmar::Observations data;
    // Parallel to fits: samples[g] is the input that gave fits[g].
    std::vector<tilmar::ReducedSample> samples;
    std::vector<tilmar::Fit> fits;
    // Either empty or one entry per fit, so an index checked against fits also holds here once
    // bands is not empty.
    std::vector<tilmar::Bands> bands;
    std::string message;
};

namespace {

// Thrown from a progress callback that asked to stop.
struct Interrupted {};

// Turns a nonzero return of the callback into an exception, which unwinds through the solver up to
// Guard. Without a callback nothing is ever interrupted.
void CheckProgress(const tilmar_estimate& e)
{
    if (e.progress != nullptr && e.progress(e.user) != 0)
        throw Interrupted();
}

// Runs the body of a C call and turns whatever it throws into a status, since no exception may
// cross into a C caller. The old message is cleared first, so after any guarded call the message
// is that call's own, and empty if it had nothing to say.
template <typename Body>
tilmar_status Guard(tilmar_estimate* e, Body body)
{
    // With no handle there is nowhere to put a message; the body is not run, so bodies may use the
    // handle unchecked.
    if (e == nullptr)
        return TILMAR_BAD_CALL;
    try {
        e->message.clear();
        return body();
    } catch (const tilmar::InputError& error) {
        e->message = error.what();
        return TILMAR_INPUT_ERROR;
    } catch (const Interrupted&) {
        // Interrupted does not derive from std::exception and needs its own handler; otherwise a
        // requested stop would end in the last one as an internal error.
        e->message = "interrupted";
        return TILMAR_INTERRUPTED;
    } catch (const std::bad_alloc&) {
        // This handler must stay ahead of the one for std::exception, the base of std::bad_alloc,
        // which would otherwise take it.
        e->message = "out of memory";
        return TILMAR_OUT_OF_MEMORY;
    } catch (const std::exception& error) {
        e->message = std::string("internal error: ") + error.what();
        return TILMAR_INTERNAL_ERROR;
    } catch (...) {
        e->message = "internal error";
        return TILMAR_INTERNAL_ERROR;
    }
}

// Reports misuse by returning rather than throwing; it is called from inside Guard's bodies, where
// the handle is known not to be null.
tilmar_status BadCall(tilmar_estimate* e, const std::string& what)
{
    e->message = what;
    return TILMAR_BAD_CALL;
}

// NoProgress leaves the switch for the final return, which also gives a defined status to a value
// outside the enumeration.
tilmar_outcome ToC(tilmar::Outcome outcome)
{
    switch (outcome) {
    case tilmar::Outcome::Converged:
        return TILMAR_CONVERGED;
    case tilmar::Outcome::IterationLimit:
        return TILMAR_ITERATION_LIMIT;
    case tilmar::Outcome::NoProgress:
        break;
    }
    return TILMAR_NO_PROGRESS;
}

// The atoms of (fit, cause), or null for a bad index.
const tilmar::CauseEstimate* CauseOf(const tilmar_estimate* e, int fit, int cause)
{
    // The sign is tested before the cast, because a negative int would become a huge size_t.
    if (e == nullptr || fit < 0 || static_cast<size_t>(fit) >= e->fits.size())
        return nullptr;
    const tilmar::Fit& f = e->fits[static_cast<size_t>(fit)];
    // Fits are numbered from 0 but causes from 1: cause 2 reads causes[1], and cause 0 is refused.
    if (cause < 1 || static_cast<size_t>(cause) > f.causes.size())
        return nullptr;
    return &f.causes[static_cast<size_t>(cause - 1)];
}

std::string IndexMessage(const tilmar_estimate* e, int fit, int cause)
{
    // Has to come first: with no fits, size() - 1 below would wrap round to the largest size_t.
    if (e->fits.empty())
        return "there is no estimate yet: call tilmar_estimate_run first";
    return "fit " + std::to_string(fit) + ", cause " + std::to_string(cause) + " is not in the estimate (fits 0.." +
           std::to_string(e->fits.size() - 1) + ", causes 1.." + std::to_string(e->data.causeCount) + ")";
}

} // namespace

extern "C" {

const char* tilmar_version(void)
{
    return TILMAR_VERSION_STRING;
}

// The nothrow form yields NULL when memory runs out, where plain new would throw into the C
// caller.
tilmar_estimate* tilmar_estimate_new(void)
{
    return new (std::nothrow) tilmar_estimate();
}

// NULL is allowed, as delete ignores it. A pointer got from tilmar_estimate_message dies with the
// handle.
void tilmar_estimate_free(tilmar_estimate* estimate)
{
    delete estimate;
}

// The pointer leads into the handle's own string, so it holds only until the next guarded call on
// that handle, which clears or rewrites the message. Copy the text to keep it.
const char* tilmar_estimate_message(const tilmar_estimate* estimate)
{
    return estimate == nullptr ? "no handle (NULL)" : estimate->message.c_str();
}

tilmar_status tilmar_estimate_set_tolerance(tilmar_estimate* estimate, double tolerance)
{
    return Guard(estimate, [&] {
        // The change is made on a copy and checked there, so a refused tolerance throws before the
        // handle is touched and the former one stays in force.
        tilmar::SolverOptions options = estimate->options;
        options.gapTolerance = tolerance;
        tilmar::CheckSolverOptions(options);
        estimate->options = options;
        return TILMAR_OK;
    });
}

tilmar_status tilmar_estimate_set_max_iterations(tilmar_estimate* estimate, int max_iterations)
{
    return Guard(estimate, [&] {
        // As for the tolerance, a copy is checked first and a refused limit leaves the old one
        // standing.
        tilmar::SolverOptions options = estimate->options;
        options.maxIterations = max_iterations;
        tilmar::CheckSolverOptions(options);
        estimate->options = options;
        return TILMAR_OK;
    });
}

// The pair is kept for all later runs, bootstraps and comparisons, so whatever user points to must
// outlive them or be replaced. A null callback turns the reports off.
tilmar_status tilmar_estimate_set_progress(tilmar_estimate* estimate, tilmar_progress progress, void* user)
{
    return Guard(estimate, [&] {
        estimate->progress = progress;
        estimate->user = user;
        return TILMAR_OK;
    });
}

// Copies the caller's columns, reduces them to samples and fits each one. The arrays need to live
// only for the length of the call. A fit that did not converge is still stored and can be read,
// with TILMAR_NOT_CONVERGED as the status; bad input or an interruption leaves the handle with no
// estimate.
tilmar_status tilmar_estimate_run(tilmar_estimate* estimate, size_t rows, const double* left, const double* right,
                                  const int* cause, int cause_count, const double* weight, const int* group,
                                  int group_count)
{
    return Guard(estimate, [&] {
        tilmar_estimate& e = *estimate;
        // The old results go before anything is checked, so a failed run cannot leave an earlier
        // estimate to be taken for the new one. The bands go as well, as they belong to the old
        // fits.
        e.data = tilmar::Observations();
        e.samples.clear();
        e.fits.clear();
        e.bands.clear();
        // Null columns are accepted for zero rows, where the copies below are empty.
        if (rows > 0 && (left == nullptr || right == nullptr || cause == nullptr))
            return BadCall(estimate, "left, right and cause must point to the rows' columns");
        if (group != nullptr && group_count < 1)
            return BadCall(estimate, "group_count must be at least 1 with a group column, not " +
                                         std::to_string(group_count));

        tilmar::Observations data;
        data.left.assign(left, left + rows);
        data.right.assign(right, right + rows);
        data.cause.assign(cause, cause + rows);
        data.causeCount = cause_count;
        if (weight != nullptr)
            data.weight.assign(weight, weight + rows);
        if (group != nullptr) {
            data.group.assign(group, group + rows);
            // Codes run from 0 to group_count - 1, while records are counted from 1 in the
            // message: with group_count 2, a code of 2 in the first row gives "record 1: group 2
            // is not in 0..1".
            for (size_t i = 0; i < rows; ++i)
                if (group[i] < 0 || group[i] >= group_count)
                    throw tilmar::InputError("record " + std::to_string(i + 1) + ": group " +
                                             std::to_string(group[i]) + " is not in 0.." +
                                             std::to_string(group_count - 1));
            // Names are made for every code up to group_count, including codes that no row uses:
            // group_count 3 gives "0", "1" and "2".
            for (int g = 0; g < group_count; ++g)
                data.groupNames.push_back(std::to_string(g));
        }

        // The callback goes on a copy of the options; it refers to this call's handle and is not
        // kept in the stored settings.
        tilmar::SolverOptions options = e.options;
        options.progress = [&e](const tilmar::Progress&) { CheckProgress(e); };
        std::vector<tilmar::ReducedSample> samples = tilmar::ReduceGroups(data);
        std::vector<tilmar::Fit> fits;
        for (const tilmar::ReducedSample& sample : samples)
            fits.push_back(tilmar::EstimateReduced(sample, options));

        tilmar_status status = TILMAR_OK;
        for (size_t g = 0; g < fits.size(); ++g) {
            // The first fit that failed to converge sets both status and message; later ones leave
            // them alone. If groups 1 and 2 both fail, the message starts with "group 1: ".
            if (fits[g].outcome != tilmar::Outcome::Converged && status == TILMAR_OK) {
                status = TILMAR_NOT_CONVERGED;
                e.message = (group != nullptr ? "group " + std::to_string(g) + ": " : std::string()) + fits[g].message;
            }
        }
        if (status == TILMAR_OK)
            e.message = fits.size() == 1 ? fits[0].message : "every group's certified gap met the tolerance";
        // Stored only after every fit has been made, so an exception above leaves the handle empty
        // instead of holding samples without their fits.
        e.data = std::move(data);
        e.samples = std::move(samples);
        e.fits = std::move(fits);
        return status;
    });
}

// Zero stands for a null handle as well as for a handle without an estimate.
int tilmar_estimate_fits(const tilmar_estimate* estimate)
{
    return estimate == nullptr ? 0 : static_cast<int>(estimate->fits.size());
}

tilmar_status tilmar_estimate_summary(const tilmar_estimate* estimate, int fit, tilmar_fit_summary* summary)
{
    // The call is const for its user because the estimate stays as it is, but Guard has to write
    // the message. The cast is sound for handles from tilmar_estimate_new, which are not const
    // objects.
    tilmar_estimate* e = const_cast<tilmar_estimate*>(estimate);
    return Guard(e, [&] {
        if (summary == nullptr)
            return BadCall(e, "summary must point to a tilmar_fit_summary");
        // Without any fits IndexMessage tells the user to run first; its cause argument of 1 does
        // not appear in that text.
        if (fit < 0 || static_cast<size_t>(fit) >= e->fits.size())
            return BadCall(e, e->fits.empty() ? IndexMessage(e, fit, 1)
                                              : "fit " + std::to_string(fit) + " is not in the estimate (fits 0.." +
                                                    std::to_string(e->fits.size() - 1) + ")");
        const tilmar::Fit& f = e->fits[static_cast<size_t>(fit)];
        summary->log_likelihood = f.logLikelihood;
        summary->certified_gap = f.certifiedGap;
        summary->iterations = f.iterations;
        summary->support_size = f.supportSize;
        summary->outcome = ToC(f.outcome);
        summary->mass_after_last_time = f.massAfterLastTime;
        summary->records = f.records;
        summary->weight = f.weight;
        summary->classes = f.classes;
        summary->grid = f.grid;
        return TILMAR_OK;
    });
}

// Gives the length the arrays of the two copying calls need. A bad index gives 0, just like a
// cause without atoms, and sets no message; tilmar_estimate_copy_atoms tells the two apart by its
// status.
size_t tilmar_estimate_atoms(const tilmar_estimate* estimate, int fit, int cause)
{
    const tilmar::CauseEstimate* c = CauseOf(estimate, fit, cause);
    return c == nullptr ? 0 : c->atoms.size();
}

// Any of the four arrays may be null and is then skipped; the others need room for
// tilmar_estimate_atoms entries, which is not checked here.
tilmar_status tilmar_estimate_copy_atoms(const tilmar_estimate* estimate, int fit, int cause, double* left,
                                         double* right, double* mass, double* cif)
{
    tilmar_estimate* e = const_cast<tilmar_estimate*>(estimate);
    return Guard(e, [&] {
        const tilmar::CauseEstimate* c = CauseOf(e, fit, cause);
        if (c == nullptr)
            return BadCall(e, IndexMessage(e, fit, cause));
        for (size_t a = 0; a < c->atoms.size(); ++a) {
            const tilmar::AtomEstimate& atom = c->atoms[a];
            if (left != nullptr)
                left[a] = atom.left;
            if (right != nullptr)
                right[a] = atom.right;
            if (mass != nullptr)
                mass[a] = atom.mass;
            if (cif != nullptr)
                cif[a] = atom.cif;
        }
        return TILMAR_OK;
    });
}

// Computes bands for every fit of the last run, using the solver options now in the handle, which
// may have been changed since that run.
tilmar_status tilmar_estimate_bootstrap(tilmar_estimate* estimate, int replicates, double level, int m_out_of_n,
                                        size_t m, uint64_t seed, int threads)
{
    return Guard(estimate, [&] {
        tilmar_estimate& e = *estimate;
        if (e.fits.empty())
            return BadCall(estimate, "there is no estimate to bootstrap: call tilmar_estimate_run first");
        // Dropped before the work starts, so that a failed or interrupted bootstrap leaves no
        // bands instead of those of earlier settings.
        e.bands.clear();
        tilmar::BootstrapSettings settings;
        settings.replicates = replicates;
        settings.level = level;
        // Any nonzero flag selects MOutOfN.
        settings.method = m_out_of_n != 0 ? tilmar::IntervalMethod::MOutOfN : tilmar::IntervalMethod::NOutOfN;
        settings.m = m;
        settings.seed = seed;
        settings.threads = threads;
        settings.progress = [&e](int, int) { CheckProgress(e); };
        std::vector<tilmar::Bands> bands;
        tilmar_status status = TILMAR_OK;
        for (size_t g = 0; g < e.samples.size(); ++g) {
            const std::string prefix = e.data.group.empty() ? std::string() : "group " + std::to_string(g) + ": ";
            try {
                bands.push_back(tilmar::BootstrapIncidence(e.samples[g], e.fits[g], settings, e.options));
            } catch (const tilmar::InputError& error) {
                // Thrown again to name the group at fault; Guard then makes it the message. An
                // interruption is not caught here and passes straight through.
                throw tilmar::InputError(prefix + error.what());
            }
            // Only a group that lost all its replicates changes the status, and the first such
            // group gives the message. With 200 replicates and 199 left out the status stays
            // TILMAR_OK; tilmar_estimate_bands_left_out gives the count.
            if (bands.back().leftOut == replicates && status == TILMAR_OK) {
                status = TILMAR_NOT_CONVERGED;
                e.message = prefix + "none of the " + std::to_string(replicates) +
                            " replicates converged, so every interval is [0, 1]";
            }
        }
        e.bands = std::move(bands);
        return status;
    });
}

tilmar_status tilmar_estimate_copy_bands(const tilmar_estimate* estimate, int fit, int cause, double* lower,
                                         double* upper)
{
    tilmar_estimate* e = const_cast<tilmar_estimate*>(estimate);
    return Guard(e, [&] {
        // Checked against fits, which also covers bands below: there is one Bands per sample and
        // one sample per fit.
        if (CauseOf(e, fit, cause) == nullptr)
            return BadCall(e, IndexMessage(e, fit, cause));
        if (e->bands.empty())
            return BadCall(e, "there are no bands: call tilmar_estimate_bootstrap first");
        // Both arrays are required here, unlike those of tilmar_estimate_copy_atoms.
        if (lower == nullptr || upper == nullptr)
            return BadCall(e, "lower and upper must point to arrays of tilmar_estimate_atoms entries");
        const std::vector<tilmar::Interval>& intervals =
            e->bands[static_cast<size_t>(fit)].atoms[static_cast<size_t>(cause - 1)];
        for (size_t a = 0; a < intervals.size(); ++a) {
            lower[a] = intervals[a].lower;
            upper[a] = intervals[a].upper;
        }
        return TILMAR_OK;
    });
}

// Returns -1 for a null handle, a bad index or before any bootstrap, so that 0 can mean that no
// replicate was left out. It leaves the message unchanged.
int tilmar_estimate_bands_left_out(const tilmar_estimate* estimate, int fit)
{
    if (estimate == nullptr || fit < 0 || static_cast<size_t>(fit) >= estimate->bands.size())
        return -1;
    return estimate->bands[static_cast<size_t>(fit)].leftOut;
}

// Tests the groups of the last run, starting from the stored records; the stored fits serve only
// to show that a run has succeeded.
tilmar_status tilmar_estimate_compare(tilmar_estimate* estimate, int permutations, uint64_t seed, int threads,
                                      tilmar_comparison* comparison)
{
    return Guard(estimate, [&] {
        tilmar_estimate& e = *estimate;
        if (comparison == nullptr)
            return BadCall(estimate, "comparison must point to a tilmar_comparison");
        if (e.fits.empty())
            return BadCall(estimate, "there are no groups to compare: call tilmar_estimate_run first");
        tilmar::CompareSettings settings;
        // The likelihood-ratio test, as tilmar_comparison describes it.
        settings.statistic = tilmar::CompareStatistic::LikelihoodRatio;
        settings.permutations = permutations;
        settings.seed = seed;
        settings.threads = threads;
        settings.progress = [&e](int, int) { CheckProgress(e); };
        const tilmar::Comparison result = tilmar::CompareGroups(e.data, settings, e.options);
        // The caller's struct is written only once CompareGroups has returned, so an error or an
        // interruption leaves it untouched. Without convergence it is still filled in, and the
        // status says so.
        comparison->statistic = result.statistic;
        comparison->resolution = result.resolution;
        comparison->permutations = result.permutations;
        comparison->left_out = result.leftOut;
        comparison->p_value = result.pValue;
        comparison->p_value_se = result.pValueSE;
        comparison->pooled_log_likelihood = result.pooledLogLikelihood;
        comparison->outcome = ToC(result.outcome);
        e.message = result.message;
        return result.outcome == tilmar::Outcome::Converged ? TILMAR_OK : TILMAR_NOT_CONVERGED;
    });
}

} // extern "C"
