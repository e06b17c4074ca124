/* The C interface from C: the estimate against the Aalen-Johansen estimate
 * computed here, the statuses and messages of bad input, bad options, bad
 * calls and an interrupt, and the bands and the comparison. */

#include "tilmar/tilmar.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Failed checks are only counted: the macros print and carry on, so one run reports failures from
   all three tests, which main calls in turn and whose total it turns into the exit status. Each
   test makes its own handle, runs estimates on it, reads the results back and frees it. */
static int failures = 0;

/* The do/while (0) makes the macro one statement, so it can be the whole body of an unbraced for.
   The condition is evaluated once and printed as its source text. */
#define CHECK(condition)                                                      \
    do {                                                                      \
        if (!(condition)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

/* Looks for a part of the message the handle holds now, so it has to stand right after the call
   whose message it checks. The handle expression may be evaluated twice. */
#define CHECK_MESSAGE(handle, text)                                           \
    do {                                                                      \
        if (strstr(tilmar_estimate_message(handle), text) == NULL) {          \
            fprintf(stderr, "%s:%d: message \"%s\" lacks \"%s\"\n", __FILE__, __LINE__, \
                    tilmar_estimate_message(handle), text);                   \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

enum { kRows = 40 };

/* Exact times of cause 1 or 2 or right censoring (cause 0), on whole
 * numbers 1..12 so that events and censorings tie. */
static void ExactOrCensored(double* left, double* right, int* cause)
{
    /* A fixed start and wrapping unsigned arithmetic give the same rows on each run. The shift by
       16 takes the higher bits, as the low bits of such a generator repeat quickly. With a 32-bit
       unsigned the first draw is 54236, and 54236 % 12 = 8 gives time 9; the second is 42756,
       divisible by 3, so record 1 is censored at 9. */
    unsigned state = 12345;
    for (int i = 0; i < kRows; ++i) {
        state = state * 1103515245u + 12345u;
        const double t = 1 + (state >> 16) % 12;
        state = state * 1103515245u + 12345u;
        cause[i] = (int)((state >> 16) % 3);
        left[i] = t;
        right[i] = cause[i] == 0 ? NAN : t;
    }
}

/* The Aalen-Johansen estimate of cause k at time t: at each event time s
 * <= t, with Y at risk (time >= s), d_k events of cause k and S the
 * event-free fraction just before s, F_k rises by S d_k / Y. */
static double AalenJohansen(const double* time, const int* cause, int k, double t)
{
    /* Stepping s by 1 visits each possible event time only because the sample's times are whole
       numbers. */
    double S = 1, F = 0;
    for (double s = 1; s <= t; ++s) {
        double Y = 0, d = 0, dk = 0;
        for (int i = 0; i < kRows; ++i) {
            Y += time[i] >= s;
            d += time[i] == s && cause[i] != 0;
            dk += time[i] == s && cause[i] == k;
        }
        /* Without events neither F nor S changes; this also avoids 0 / 0 once nobody is left at
           risk. */
        if (d == 0)
            continue;
        /* F must rise before S falls, since it needs the fraction event-free just before s. With S
           = 1, Y = 40, d = 5 and dk = 2, F rises by 0.05 and S then becomes 0.875. */
        F += S * dk / Y;
        S *= 1 - d / Y;
    }
    return F;
}

static void EstimateIsAalenJohansen(void)
{
    double left[kRows], right[kRows];
    int cause[kRows];
    ExactOrCensored(left, right, cause);
    tilmar_estimate* e = tilmar_estimate_new();
    CHECK(tilmar_estimate_run(e, kRows, left, right, cause, 2, NULL, NULL, 0) == TILMAR_OK);
    CHECK_MESSAGE(e, "the certified gap met the tolerance");
    CHECK(tilmar_estimate_fits(e) == 1);
    tilmar_fit_summary summary;
    CHECK(tilmar_estimate_summary(e, 0, &summary) == TILMAR_OK);
    CHECK(summary.outcome == TILMAR_CONVERGED && summary.records == kRows && summary.weight == kRows);
    /* The gap is judged relative to the larger of the total weight and the log-likelihood's size,
       so the bound is never tighter than 1e-10 times the weight. */
    CHECK(summary.certified_gap <= 1e-10 * fmax(summary.weight, fabs(summary.log_likelihood)));
    for (int k = 1; k <= 2; ++k) {
        const size_t n = tilmar_estimate_atoms(e, 0, k);
        /* The sample has at most 12 distinct times, hence arrays of 12. */
        CHECK(n > 0 && n <= 12);
        double l[12], r[12], mass[12], cif[12];
        CHECK(tilmar_estimate_copy_atoms(e, 0, k, l, r, mass, cif) == TILMAR_OK);
        double sum = 0;
        for (size_t a = 0; a < n; ++a) {
            sum += mass[a];
            CHECK(l[a] == r[a]);
            CHECK(fabs(cif[a] - sum) <= 1e-15);
            /* left serves as the time of every record: it holds the event time of an exact row and
               the censoring time of a censored one. */
            CHECK(fabs(cif[a] - AalenJohansen(left, cause, k, r[a])) <= 1e-9);
        }
    }
    tilmar_estimate_free(e);
}

/* Interval-censored rows: inspected at 1, 2, 3, 4. */
static const double kLeft[] = {NAN, 1, 2, NAN, 1, 3, 2, NAN, 4, 1, 2, 3};
/* Read together with kLeft: row 1 had its event by 1, row 2 between 1 and 2, and row 7 was
   event-free up to 2. The three rows with NAN here are those of cause 0. */
static const double kRight[] = {1, 2, 3, 2, 3, 4, NAN, 4, NAN, 4, 4, NAN};
static const int kCause[] = {1, 2, 1, 2, 1, 2, 0, 1, 0, 2, 1, 0};
/* Rows alternate between the groups, six in each, and group 0 has no event of cause 2, so the
   grouped run also meets a cause absent from one group. */
static const int kGroup[] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
enum { kIntervalRows = 12 };

/* Counts its calls through the user pointer and asks for a stop by returning 1, so the caller can
   tell that the run ended at the first call. */
static int StopAtOnce(void* user)
{
    ++*(int*)user;
    return 1;
}

static void StatusesAndMessages(void)
{
    tilmar_estimate* e = tilmar_estimate_new();
    /* Only the last cause is outside 1..2. It has index 3 and is reported as record 4: messages
       count records from 1. */
    const int badCause[] = {1, 2, 1, 3};
    CHECK(tilmar_estimate_run(e, 4, kLeft, kRight, badCause, 2, NULL, NULL, 0) == TILMAR_INPUT_ERROR);
    CHECK_MESSAGE(e, "record 4");
    CHECK(tilmar_estimate_fits(e) == 0);
    const double badWeight[] = {1, -1, 1, 1};
    CHECK(tilmar_estimate_run(e, 4, kLeft, kRight, kCause, 2, badWeight, NULL, 0) == TILMAR_INPUT_ERROR);
    CHECK_MESSAGE(e, "record 2");
    const int badGroup[] = {0, 1, 2, 0};
    CHECK(tilmar_estimate_run(e, 4, kLeft, kRight, kCause, 2, NULL, badGroup, 2) == TILMAR_INPUT_ERROR);
    CHECK_MESSAGE(e, "record 3: group 2 is not in 0..1");

    CHECK(tilmar_estimate_set_tolerance(e, -1) == TILMAR_INPUT_ERROR);
    CHECK_MESSAGE(e, "not -1");
    CHECK(tilmar_estimate_set_max_iterations(e, -2) == TILMAR_INPUT_ERROR);
    CHECK(tilmar_estimate_set_max_iterations(e, 1) == TILMAR_OK);
    /* The limit of 1 set just before is what ends this run. Unlike a refused input, it leaves a
       fit whose summary can be read. */
    CHECK(tilmar_estimate_run(e, kIntervalRows, kLeft, kRight, kCause, 2, NULL, NULL, 0) == TILMAR_NOT_CONVERGED);
    CHECK_MESSAGE(e, "the iteration limit of 1 ended the run");
    tilmar_fit_summary summary;
    CHECK(tilmar_estimate_summary(e, 0, &summary) == TILMAR_OK && summary.outcome == TILMAR_ITERATION_LIMIT);
    /* The limit reaches the replicates: none converges. */
    CHECK(tilmar_estimate_bootstrap(e, 10, 0.95, 0, 0, 1, 1) == TILMAR_NOT_CONVERGED);
    CHECK(tilmar_estimate_bands_left_out(e, 0) == 10);

    CHECK(tilmar_estimate_copy_atoms(e, 1, 1, NULL, NULL, NULL, NULL) == TILMAR_BAD_CALL);
    CHECK_MESSAGE(e, "fit 1, cause 1 is not in the estimate (fits 0..0, causes 1..2)");
    CHECK(tilmar_estimate_atoms(e, 0, 3) == 0);
    CHECK(tilmar_estimate_summary(e, 0, NULL) == TILMAR_BAD_CALL);
    CHECK(tilmar_estimate_run(NULL, 0, NULL, NULL, NULL, 1, NULL, NULL, 0) == TILMAR_BAD_CALL);
    /* This refused run also drops the earlier estimate, which is why the bootstrap below is told
       to run first. */
    CHECK(tilmar_estimate_run(e, 3, NULL, kRight, kCause, 2, NULL, NULL, 0) == TILMAR_BAD_CALL);
    CHECK(tilmar_estimate_bootstrap(e, 10, 0.95, 0, 0, 1, 1) == TILMAR_BAD_CALL);
    CHECK_MESSAGE(e, "call tilmar_estimate_run first");

    int calls = 0;
    /* The limit of 1 is still set on the handle; it is raised so that the callback, not the limit,
       ends the run. */
    CHECK(tilmar_estimate_set_max_iterations(e, 1000) == TILMAR_OK);
    CHECK(tilmar_estimate_set_progress(e, StopAtOnce, &calls) == TILMAR_OK);
    CHECK(tilmar_estimate_run(e, kIntervalRows, kLeft, kRight, kCause, 2, NULL, NULL, 0) == TILMAR_INTERRUPTED);
    CHECK(calls == 1 && tilmar_estimate_fits(e) == 0);
    tilmar_estimate_free(e);
    tilmar_estimate_free(NULL);
    CHECK(strcmp(tilmar_version(), TILMAR_VERSION_STRING) == 0);
}

static void BandsAndComparison(void)
{
    tilmar_estimate* e = tilmar_estimate_new();
    CHECK(tilmar_estimate_run(e, kIntervalRows, kLeft, kRight, kCause, 2, NULL, NULL, 0) == TILMAR_OK);
    /* An estimate alone has no bands: they can be copied only after a successful bootstrap. */
    CHECK(tilmar_estimate_copy_bands(e, 0, 1, NULL, NULL) == TILMAR_BAD_CALL);
    CHECK(tilmar_estimate_bootstrap(e, 0, 0.95, 0, 0, 1, 1) == TILMAR_INPUT_ERROR);
    CHECK_MESSAGE(e, "at least 1 replicate");
    CHECK(tilmar_estimate_bootstrap(e, 40, 0.9, 0, 0, 7, 2) == TILMAR_OK);
    CHECK(tilmar_estimate_bands_left_out(e, 0) == 0);
    for (int k = 1; k <= 2; ++k) {
        const size_t n = tilmar_estimate_atoms(e, 0, k);
        double cif[16], lower[16], upper[16];
        CHECK(n <= 16);
        /* Output arrays that are not wanted may be NULL; only the cumulative incidence is needed
           to compare with the bands. */
        CHECK(tilmar_estimate_copy_atoms(e, 0, k, NULL, NULL, NULL, cif) == TILMAR_OK);
        CHECK(tilmar_estimate_copy_bands(e, 0, k, lower, upper) == TILMAR_OK);
        for (size_t a = 0; a < n; ++a)
            CHECK(0 <= lower[a] && lower[a] <= cif[a] && cif[a] <= upper[a] && upper[a] <= 1);
    }

    tilmar_comparison comparison;
    /* The last run had no groups, so there is one fit and nothing to compare it with. */
    CHECK(tilmar_estimate_compare(e, 19, 1, 1, &comparison) == TILMAR_INPUT_ERROR);
    CHECK_MESSAGE(e, "at least two groups");
    CHECK(tilmar_estimate_run(e, kIntervalRows, kLeft, kRight, kCause, 2, NULL, kGroup, 2) == TILMAR_OK);
    CHECK(tilmar_estimate_fits(e) == 2);
    CHECK(tilmar_estimate_compare(e, 19, 1, 1, &comparison) == TILMAR_OK);
    CHECK(comparison.permutations == 19 && comparison.outcome == TILMAR_CONVERGED);
    CHECK(comparison.statistic >= 0 && comparison.p_value > 0 && comparison.p_value <= 1);
    tilmar_comparison again;
    CHECK(tilmar_estimate_compare(e, 19, 1, 4, &again) == TILMAR_OK);
    /* Only the last argument differs between the two comparisons, and it must not change the
       p-value by a single bit, so the bytes are compared. */
    CHECK(memcmp(&comparison.p_value, &again.p_value, sizeof(double)) == 0);
    tilmar_estimate_free(e);
}

int main(void)
{
    EstimateIsAalenJohansen();
    StatusesAndMessages();
    BandsAndComparison();
    if (failures != 0)
        fprintf(stderr, "%d checks failed\n", failures);
    /* The count itself is not returned: POSIX keeps only the low 8 bits of an exit status, so 256
       failures would read as success. */
    return failures == 0 ? 0 : 1;
}
