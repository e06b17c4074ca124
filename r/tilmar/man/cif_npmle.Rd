\name{cif_npmle}
\alias{cif_npmle}
\title{Cumulative incidence from interval-censored competing risks}
\description{
The nonparametric maximum-likelihood estimate of the cumulative incidence
function of each cause from interval-censored competing-risks data, with a
certificate: the maximum log-likelihood is at most the estimate's
log-likelihood plus the certified gap.
}
\usage{
cif_npmle(formula, data, cause, weights, subset, na.action, censor, tol = 1e-10,
          max_iter = 1000,
          bootstrap = 0, level = 0.95,
          interval = c("adaptive", "closed-form", "subsampling", "n-out-of-n", "m-out-of-n"),
          m = NULL, seed = NULL, threads = NULL, scheme = NULL)
}
\arguments{
\item{formula}{the rows on the left, the groups on the right. On the left
  \code{Surv(left, right, type = "interval2")} (see Details), or, for exact
  times with right censoring, \code{Surv(time, status)} as \code{survfit}
  reads it for competing risks: a factor status whose first level means
  censored and whose other levels are the causes, a number status with 0
  (or \code{censor}) for censored and the causes 1..K, or a logical status
  (\code{TRUE} an event of one cause); a \code{Surv} object of type
  \code{"interval"}, \code{"right"} or \code{"mright"} is taken too. On
  the right \code{1} for one estimate, or grouping variables for one
  estimate per group: \code{~ arm} (groups named by the levels),
  \code{~ arm + sex} (named \code{"arm=A, sex=f"}), \code{strata(arm, sex)},
  or \code{~ .} for every column of \code{data} that the call does not use
  otherwise.}
\item{data}{a data frame holding the variables of \code{formula},
  \code{cause}, \code{weights} and \code{subset}. Each is evaluated in
  \code{data}, then in the formula's environment, so that a missing column
  is R's own error.}
\item{cause}{with \code{Surv(left, right, type = "interval2")}, the cause
  of each row's event: a factor (its levels are the causes, used or not), a
  character vector (its labels, sorted, are the causes) or the integers
  1..K; \code{NA} (or 0, or \code{censor}) for a row without event. Left
  out, the column \code{cause} of \code{data} is taken when there is one
  (with a message saying so); \code{cause = NULL}, or no such column, gives
  one cause, every row with a right end an event. Not taken with
  \code{Surv(time, status)}, whose status holds the causes.}
\item{weights}{the number of subjects each row stands for: numbers >= 0
  (rows of weight 0 are left out). Without \code{weights} every row counts
  once.}
\item{subset}{the rows to use, as in \code{lm}.}
\item{na.action}{what to do with rows whose group is \code{NA}, or whose
  time or status in \code{Surv(time, status)} is \code{NA}: by default
  \code{na.omit} leaves them out (\code{print} counts them);
  \code{na.fail} refuses them; \code{na.pass} keeps them, to be refused
  with the row named. An \code{NA} end of an interval is an absent end,
  never a missing value.}
\item{censor}{the value of the status (or of \code{cause}) that marks a
  row without event, such as \code{censor = 0}, \code{censor = 9} or
  \code{censor = "censored"}; for a factor status by default its first
  level, for a number status 0.}
\item{tol}{the run ends when the certified gap is at most \code{tol} times
  \code{max(W, |log-likelihood|)}, W the total weight, so that scaling every
  weight changes nothing; 0 asks for as far as double precision goes.}
\item{max_iter}{the most Newton iterations.}
\item{bootstrap}{the number of bootstrap replicates B (per size) for pointwise
  bands (0: no bands, unless \code{interval} or \code{m} is given, which
  ask for bands from 200); see Bands below.}
\item{level}{the pointwise coverage of the bands, strictly between 0 and 1.}
\item{interval}{the method of the bands: \code{"adaptive"} (the default:
  the closed form on exact times and right censoring, else subsampling),
  \code{"closed-form"} (the Aalen-Johansen interval; exact times and right
  censoring only), \code{"subsampling"} (m out of n at two m, rescaled at
  the rate the data show), \code{"n-out-of-n"} (the basic bootstrap) or
  \code{"m-out-of-n"} (replicates of \code{m} records, rescaled at the
  cube-root rate).}
\item{m}{the records per replicate for \code{interval = "m-out-of-n"}: a
  whole number from 1 to the records of each group; \code{NULL} for
  round(n^0.7), n the group's records.}
\item{scheme}{the earlier name of two intervals: \code{"m"} is
  \code{interval = "m-out-of-n"}, \code{"n"} is \code{interval = "n-out-of-n"}.}
\item{seed}{the seed of the replicates: a whole number from 0 to 2^53;
  \code{NULL} for the fixed default 20261222, so that two runs give the same
  bands. R's own random numbers are neither used nor
  changed.}
\item{threads}{the threads on which the replicates are solved; \code{NULL}
  for the machine's cores. The bands are the same for any number.}
}
\details{
A row says what is known of one subject, as \code{Surv(left, right, type =
"interval2")} has it:
\tabular{ll}{
  \code{left < right} \tab an event of \code{cause} in (left, right]\cr
  \code{left == right} \tab an event of \code{cause} at exactly that time\cr
  \code{left} \code{NA} (or \code{-Inf}) \tab an event of \code{cause} by \code{right}\cr
  \code{right} \code{NA} (or \code{Inf}) \tab event-free up to \code{left}; \code{cause} \code{NA}\cr
}
The estimate puts its mass on atoms (l, r]; where an atom is not a single
time the data do not say where in it the mass lies. The cumulative incidence
at t given by \code{predict} and \code{summary} is the mass of the atoms
with r <= t.

A left side that is a \code{Surv} object of type \code{"interval"} (made
with \code{type = "interval2"} or \code{"interval"} elsewhere) is taken too;
an inline \code{Surv(left, right, type = "interval2")} is read from its two
arguments, so that messages show the values as written.

Times may be negative (the estimate depends only on their order, and an
absent left end is minus infinity, not 0), and may be numbers, \code{Date},
\code{POSIXct} or \code{difftime} values; the output (\code{as.data.frame}, \code{summary}, \code{quantile},
the axis of \code{plot}) gives them back in the same class, and
\code{predict} and \code{summary} take times in it.

A group whose solve ended before its certified gap met \code{tol} (the
iteration limit, or no progress in double precision) brings a warning here
and in every method that uses its values.

Bad input (a row against the conventions above, a bad argument, a formula
of another form) is an error of class \code{tilmar_input_error} whose
message names the row (\code{"row 17"}, the row of \code{data}), the column,
the value and how to write it.

An interrupt (Ctrl-C) abandons the solve and the bootstrap (the bootstrap
notices it within about a second).
}
\section{Bands}{
With \code{bootstrap = B}, each group's sample is resampled B times at
each size m: a replicate draws the counts of the sample's distinct
observations from the multinomial law with their weights as probabilities
(m draws), and is solved as the estimate is. A replicate whose solve does not
converge is left out and counted. With F the estimate at t, the interval at
level L, a = 1 - L, is
\deqn{[F(t) - (m/n)^{\beta} q_{1-a/2},\; F(t) - (m/n)^{\beta} q_{a/2}]}{[F(t) - (m/n)^beta q_(1-a/2), F(t) - (m/n)^beta q_(a/2)]}
with q_p the p-quantile (R's type 7) of the replicates' F*(t) - F(t),
cut to [0, 1] and widened, where needed, to hold F(t). \code{"subsampling"}
(the default off exact data) draws replicates at m = n^0.7 and n^0.8,
estimates the rate \eqn{\beta}{beta} at which their spread shrinks (1/2 for
exact times and inspection on a grid, 1/3 for continuous inspection) and
gives the symmetric interval of half-width h = (m/n)^beta Q_L from the larger
size, Q_L the L-quantile of |F*(t) - F(t)|, on the arcsine-square-root scale:
sin(asin(sqrt(F(t))) -+ h / (2 sqrt(F(t) (1 - F(t)))))^2, as wide as
F(t) -+ h to first order but reaching further up than down below 1/2, as the
law of an estimated probability near 0 does. \code{"m-out-of-n"} uses \eqn{\beta = 1/3}{beta = 1/3},
\code{"n-out-of-n"} m = n. The closed form needs no replicates. The
intervals are pointwise: each holds the incidence at its own time, not the
whole curve. The coverage measured per design is in the package's source,
\code{docs/coverage-study.md}.

The atoms' \code{lower} and \code{upper} are the intervals at their right
ends; \code{summary(fit, times)} gives them at any times, drawing the same
replicates again (the seed fixes them), so it takes as long as the
bootstrap. Replicate r's draws depend on the seed and r alone, so the bands
are the same bytes for any number of threads.
}
\value{
An object of class \code{tilmar_cif}; see \code{\link{print.tilmar_cif}} for
its methods and its parts. With bands it also has \code{interval}, \code{m}
(as given), \code{seed} (the one used), \code{threads} and \code{rows} (the
columns, for \code{summary}), and its \code{fits} have \code{interval} (the
method used), \code{rate} (the rate of the rescaling), \code{m} (the
records per replicate) and \code{leftOut} (the replicates left out).
Its \code{summary_json} is the summary of the fits (and of their bands) in
JSON, one string: the facts, in the order and the digits, that
\code{tilmar-exact --summary} writes for the same data and options.
}
\examples{
fit <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis, cause = cause)
fit
predict(fit, times = c(12, 24, 36))

# two causes, exact times with right censoring, as survfit reads them
d <- data.frame(time = c(2, 3, 3, 5, 7, 8), status = c(1, 2, 0, 1, 0, 2))
cif_npmle(Surv(time, status) ~ 1, data = d)
d$event <- factor(d$status, 0:2, c("censored", "relapse", "death"))
cif_npmle(Surv(time, event) ~ 1, data = d)

# pointwise 95\% bands, subsampling at the rate the data show
banded <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis,
                    cause = cause, bootstrap = 200, threads = 2)
summary(banded, times = c(12, 24, 36))
plot(banded)
}
\seealso{\code{\link{print.tilmar_cif}} for the methods, \code{\link{cif_test}}
for the test of equal cumulative incidence in the groups.}
