\name{cif_test}
\alias{cif_test}
\title{Permutation test of equal cumulative incidence in groups}
\description{
A permutation likelihood-ratio test of the hypothesis that the groups share
one set of cumulative incidence functions, for interval-censored
competing-risks data.
}
\usage{
cif_test(formula, data, cause, weights, subset, na.action, censor,
         permutations = 999, seed = NULL, threads = NULL)
}
\arguments{
\item{formula}{\code{Surv(left, right, type = "interval2") ~ group}: the
  rows as for \code{\link{cif_npmle}}, and one grouping variable with two
  levels or more.}
\item{data, cause, weights, subset, na.action, censor}{as for \code{\link{cif_npmle}}.}
\item{permutations}{the number P of permutations of the group labels: a
  whole number >= 1.}
\item{seed}{the seed of the permutations: a whole number from 0 to 2^53;
  \code{NULL} for the fixed default 20261222, so that two runs agree. R's own random numbers are neither used nor
  changed.}
\item{threads}{the threads on which the permutations are solved; \code{NULL}
  for the machine's cores. The result is the same for any number.}
}
\details{
The statistic is LR = 2 (sum over the groups of the maximum log-likelihood
of the group's own estimate - the maximum log-likelihood of the pooled
estimate), each maximum from a certified solve. A permutation deals the
group labels out to the rows afresh (each row keeping its weight, each
group its number of rows) and computes LR again; the p-value is
(1 + #{LR* >= LR}) / (1 + P), P less the permutations whose solves did not
converge. Values of LR* within the resolution of the statistics (the
certified gaps and the rounding) of LR count as LR* >= LR, and an LR below
its resolution is 0; so identical groups give LR = 0 and p = 1, and the
smallest p-value is 1 / (1 + P).

Rows of weight 0 and rows without an endpoint take no part. One group, a
group without a row of positive weight, or a formula without a group is an
error of class \code{tilmar_input_error}, as is bad input (see
\code{\link{cif_npmle}}). An interrupt (Ctrl-C) abandons the run within
about a second.
}
\value{
An object of class \code{"htest"}: \code{statistic} (named \code{"LR"}),
\code{parameter} (the number of permutations), \code{p.value},
\code{method}, \code{data.name}, and \code{p.value.se} (its Monte Carlo
standard error, sqrt(p (1 - p) / P)), \code{seed} (the one used),
\code{left.out} (permutations left out), \code{resolution} (of the
statistic) and \code{logLik} (the pooled and the groups' maximum
log-likelihoods).
}
\seealso{\code{\link{cif_npmle}} for the estimates of the groups.}
\examples{
d <- breast_cosmesis
d$arm <- rep(c("a", "b"), length.out = nrow(d))
cif_test(Surv(left, right, type = "interval2") ~ arm, data = d,
         permutations = 199, threads = 2)
}
