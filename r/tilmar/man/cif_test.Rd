\name{cif_test}
\alias{cif_test}
\alias{print.tilmar_cif_test}
\title{Permutation tests of equal cumulative incidence in groups}
\description{
Tests of the hypothesis that the groups share one set of cumulative
incidence functions, for interval-censored competing-risks data: score
tests of the log-rank family, per cause and over the causes, or the
likelihood-ratio test, with p-values from permutations of the subjects.
}
\usage{
cif_test(formula, data, cause, weights, subset, na.action, censor,
         statistic = c("peto", "logrank", "lr"), permutations = 999,
         seed = NULL, threads = NULL)

\method{print}{tilmar_cif_test}(x, digits = getOption("digits"), ...)
}
\arguments{
\item{formula}{\code{Surv(left, right, type = "interval2") ~ group}: the
  rows as for \code{\link{cif_npmle}}, and one grouping variable with two
  levels or more.}
\item{data, cause, weights, subset, na.action, censor}{as for \code{\link{cif_npmle}}. The
  permutations deal subjects: a row of weight w is w subjects, so weights
  must be whole numbers (counts of identical rows); fractional weights are
  an error.}
\item{statistic}{the test: \code{"peto"} (the default: the weight S(t-) of
  Peto and Prentice, which stresses early differences), \code{"logrank"}
  (the log-rank weight) or \code{"lr"} (the likelihood ratio). The default
  is the most powerful over the designs of the package's study (current
  status, mixed case, grid visits, exact times; shifts, stretches, changes of
  the cause mix and crossing curves) among the tests that hold their level
  in all of them; \code{"lr"} is the more powerful against a shift that
  leaves one group without events early, and against crossing curves, but
  rejects far less than its level when the groups are inspected on different
  schedules, and has little power on exact times and against a change of
  the cause mix.}
\item{permutations}{the number P of permutations of the group labels: a
  whole number >= 1.}
\item{seed}{the seed of the permutations: a whole number from 0 to 2^53;
  \code{NULL} for the fixed default 20261222, so that two runs agree. R's own random numbers are neither used nor
  changed.}
\item{threads}{the threads on which the permutations run; \code{NULL}
  for the machine's cores. The result is the same for any number.}
\item{x}{a result of \code{cif_test}.}
\item{digits}{significant digits in print.}
\item{...}{passed on.}
}
\details{
A permutation deals the group labels out to the subjects afresh, each group
keeping its number of subjects; the subjects of each distinct row are split
among the groups by the hypergeometric draw, so a counted table and the same
data one row per subject give the same result. The p-value is
(1 + #{T* >= T}) / (1 + P), exact when the groups' subjects are exchangeable
under the hypothesis (in particular, when they share the inspection
process); the smallest is 1 / (1 + P).

The score tests take the pooled certified estimate: for each cause, each
subject's expected log-rank score for a group effect on that cause's
subdistribution (events of other causes stay at risk, as in Gray's test),
given its interval and cause, summed by group, as a chi-square with the
log-rank variance of the numbers at risk and events the data show; the
global statistic combines the causes, correlated as the subjects' scores
are. A permutation needs no new solve. With exact event times, right
censoring and one cause, the statistic is that of
\code{survival::survdiff} (\code{rho = 0} for \code{"logrank"}, 1 for
\code{"peto"}). The chi-square p-value holds its level on exact times and on
visits at shared times, but rejects too often with current-status or
mixed-case inspection at scattered times (see the package's study);
there the permutation p-value is the one to use.

The likelihood-ratio statistic is LR = 2 (sum over the groups of the
maximum log-likelihood of the group's own estimate - the maximum
log-likelihood of the pooled estimate), each maximum from a certified solve,
two per permutation. Values of LR* within the resolution of the statistics
(the certified gaps and the rounding) of LR count as LR* >= LR, and an LR
below its resolution is 0.

Identical groups give the statistic 0 and p = 1. Rows of weight 0 and rows
without an endpoint take no part. One group, a group without a row of
positive weight, a fractional weight, or a formula without a group is an
error of class \code{tilmar_input_error}, as is bad input (see
\code{\link{cif_npmle}}). An interrupt (Ctrl-C) abandons the run within
about a second.
}
\value{
An object of class \code{c("tilmar_cif_test", "htest")}: \code{statistic}
(\code{"X-squared"}, the global chi-square, or \code{"LR"}),
\code{parameter} (its degrees of freedom; for LR the number of
permutations), \code{p.value} (from the permutations), \code{method},
\code{data.name}, \code{p.value.se} (its Monte Carlo standard error,
sqrt(p (1 - p) / P)), \code{seed} (the one used), \code{permutations},
\code{left.out} (permutations left out) and \code{logLik} (the pooled
maximum log-likelihood, and for LR the groups'). The score tests add
\code{p.value.asymptotic} (from the chi-square law), \code{causes} (a data
frame: per cause its chi-square, df, permutation p-value and its standard
error, chi-square p-value), \code{observed} and \code{expected} (groups by
causes: the weighted events the data show and the number the pooled
estimate expects; their difference is the score). LR adds
\code{resolution}. \code{print} shows the global test, then the per-cause
table.
}
\seealso{\code{\link{cif_npmle}} for the estimates of the groups.}
\examples{
d <- breast_cosmesis
d$arm <- rep(c("a", "b"), length.out = nrow(d))
cif_test(Surv(left, right, type = "interval2") ~ arm, data = d,
         permutations = 199, threads = 2)
}
