#pragma once
/* tilmar's C interface: the certified maximum-likelihood estimate of the
 * cumulative incidence functions from interval-censored competing-risks data,
 * its bootstrap intervals and the permutation test of groups, for C and for
 * any language that calls C.
 *
 *   tilmar_estimate* e = tilmar_estimate_new();
 *   tilmar_status s = tilmar_estimate_run(e, rows, left, right, cause, 2, NULL, NULL, 0);
 *   if (s == TILMAR_INPUT_ERROR) fprintf(stderr, "%s\n", tilmar_estimate_message(e));
 *   size_t n = tilmar_estimate_atoms(e, 0, 1);
 *   double* cif = malloc(n * sizeof *cif);
 *   tilmar_estimate_copy_atoms(e, 0, 1, NULL, NULL, NULL, cif);
 *   tilmar_estimate_free(e);
 *
 * A handle holds the last run's data, fits, bands and comparison, and the
 * message of its last call; it is used by one thread at a time (different
 * handles on different threads at once). Nothing here writes to a stream,
 * exits, or lets an exception pass. Arrays given are read during the call
 * only; arrays to fill are the caller's, of the sizes stated. */

#include "tilmar/Export.h"
#include "tilmar/Version.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tilmar_status {
    TILMAR_OK = 0,
    /* Bad data or options: the message names what is wrong and where
     * (record, field, value) and how to write it. */
    TILMAR_INPUT_ERROR = 1,
    /* The run ended before the certified gap met the tolerance (iteration
     * limit, or no step raises the log-likelihood in double precision); the
     * results are there, and the message says which and with what gap. */
    TILMAR_NOT_CONVERGED = 2,
    /* The progress callback asked to stop; nothing of the run is kept. */
    TILMAR_INTERRUPTED = 3,
    TILMAR_OUT_OF_MEMORY = 4,
    /* A null handle or pointer where one is needed, an index out of range,
     * or a call before the run it needs. */
    TILMAR_BAD_CALL = 5,
    TILMAR_INTERNAL_ERROR = 6
} tilmar_status;

typedef enum tilmar_outcome {
    TILMAR_CONVERGED = 0,
    TILMAR_ITERATION_LIMIT = 1,
    TILMAR_NO_PROGRESS = 2
} tilmar_outcome;

/* "0.5.0": the library's version, which may differ from TILMAR_VERSION_STRING
 * of the header a caller was compiled with. */
TILMAR_API const char* tilmar_version(void);

typedef struct tilmar_estimate tilmar_estimate;

/* NULL when out of memory. */
TILMAR_API tilmar_estimate* tilmar_estimate_new(void);
/* Releases the handle and all it holds; NULL is ignored. */
TILMAR_API void tilmar_estimate_free(tilmar_estimate* estimate);
/* The message of the last call: the error, or how the run ended; "" after
 * a call that had nothing to say. Valid until the next call on the handle. */
TILMAR_API const char* tilmar_estimate_message(const tilmar_estimate* estimate);

/* Solver options, for every later solve of the handle (the estimate, each
 * bootstrap replicate and each permutation). The run ends when the certified
 * gap is at most tolerance * max(W, |log-likelihood|), W the total weight
 * (default 1e-10; 0: as far as double precision goes), or after
 * max_iterations Newton iterations (default 1000). TILMAR_INPUT_ERROR for a tolerance that is not a finite
 * number >= 0 or a negative limit. */
TILMAR_API tilmar_status tilmar_estimate_set_tolerance(tilmar_estimate* estimate, double tolerance);
TILMAR_API tilmar_status tilmar_estimate_set_max_iterations(tilmar_estimate* estimate, int max_iterations);

/* Called about once per Newton iteration of an estimate, and about once a
 * second during the bootstrap and the comparison, on the calling thread. A
 * non-zero return stops the call with TILMAR_INTERRUPTED (the way to honour
 * an interrupt). NULL: none. */
typedef int (*tilmar_progress)(void* user);
TILMAR_API tilmar_status tilmar_estimate_set_progress(tilmar_estimate* estimate, tilmar_progress progress,
                                                      void* user);

/* Checks, reduces and solves `rows` observations, one entry per row:
 *   left absent (NaN or -Inf)   the event of `cause` happened by `right`
 *   right absent (NaN or +Inf)  event-free up to `left`; cause 0
 *   left < right                an event of `cause` in (left, right]
 *   left == right               an event of `cause` at exactly that time
 * cause: 1..cause_count, or 0 for a row without event. weight: NULL for
 * every row counting once, else each row's weight (>= 0; rows of weight 0
 * are left out). group: NULL, or each row's group 0..group_count-1, for one
 * fit per group (fit g is group g). Messages name rows "record R", R from 1.
 * TILMAR_OK, TILMAR_NOT_CONVERGED (for any fit), or an error; the previous
 * run's results are dropped either way. */
TILMAR_API tilmar_status tilmar_estimate_run(tilmar_estimate* estimate, size_t rows, const double* left,
                                             const double* right, const int* cause, int cause_count,
                                             const double* weight, const int* group, int group_count);

/* Fits of the last run: 1 without groups, else group_count; 0 before a run. */
TILMAR_API int tilmar_estimate_fits(const tilmar_estimate* estimate);

typedef struct tilmar_fit_summary {
    double log_likelihood;
    double certified_gap;          /* the maximum is at most log_likelihood + certified_gap */
    int iterations;
    int support_size;
    tilmar_outcome outcome;
    double mass_after_last_time;   /* the mass of no cause, after the last grid time */
    size_t records;                /* rows used (positive weight and an endpoint) */
    double weight;                 /* their total weight */
    size_t classes;                /* distinct observation classes */
    size_t grid;                   /* distinct endpoint times */
} tilmar_fit_summary;

TILMAR_API tilmar_status tilmar_estimate_summary(const tilmar_estimate* estimate, int fit,
                                                 tilmar_fit_summary* summary);

/* The atoms with mass of cause `cause` (1..cause_count) in fit `fit`, in
 * time order: the cause's mass lies in (left, right] (left = right for an
 * exact time, -Inf when open to the left), and cif is the cumulative
 * incidence at right. 0 for a bad index. */
TILMAR_API size_t tilmar_estimate_atoms(const tilmar_estimate* estimate, int fit, int cause);
/* Fills each non-NULL array with tilmar_estimate_atoms(...) entries. */
TILMAR_API tilmar_status tilmar_estimate_copy_atoms(const tilmar_estimate* estimate, int fit, int cause,
                                                    double* left, double* right, double* mass, double* cif);

/* Pointwise bootstrap intervals for every fit of the last run, at the right
 * end of each atom: `replicates` replicates of m records (m_out_of_n
 * non-zero; m 0: round(n^0.7)) or of n records, at `level` (strictly between
 * 0 and 1), from `seed`, on `threads` threads (0: the machine's cores). The
 * same bytes for any number of threads. TILMAR_NOT_CONVERGED when, for some
 * fit, no replicate converged (its intervals are then [0, 1]). */
TILMAR_API tilmar_status tilmar_estimate_bootstrap(tilmar_estimate* estimate, int replicates, double level,
                                                   int m_out_of_n, size_t m, uint64_t seed, int threads);
/* Fills `lower` and `upper` (each non-NULL) with the intervals of the atoms
 * of tilmar_estimate_copy_atoms, after tilmar_estimate_bootstrap. */
TILMAR_API tilmar_status tilmar_estimate_copy_bands(const tilmar_estimate* estimate, int fit, int cause,
                                                    double* lower, double* upper);
/* Replicates left out of fit `fit`'s bands because their solve did not
 * converge; -1 without bands. */
TILMAR_API int tilmar_estimate_bands_left_out(const tilmar_estimate* estimate, int fit);

typedef struct tilmar_comparison {
    double statistic;     /* the likelihood ratio, >= 0 */
    double resolution;    /* values within it count as equal */
    int permutations;
    int left_out;         /* permutations whose solves did not converge */
    double p_value;
    double p_value_se;    /* its Monte Carlo standard error */
    double pooled_log_likelihood;
    tilmar_outcome outcome; /* of the first solve of the observed statistic that was not certified */
} tilmar_comparison;

/* The permutation test that the groups of the last run share one law:
 * `permutations` permutations from `seed` on `threads` threads. Needs a run
 * with groups. TILMAR_NOT_CONVERGED when the pooled or a group's solve was
 * not certified (the statistic is then not known, and no permutation run). */
TILMAR_API tilmar_status tilmar_estimate_compare(tilmar_estimate* estimate, int permutations, uint64_t seed,
                                                 int threads, tilmar_comparison* comparison);

#ifdef __cplusplus
}
#endif
