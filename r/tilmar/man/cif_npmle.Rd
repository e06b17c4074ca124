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
cif_npmle(formula, data, cause, weights, subset, tol = 1e-10, max_iter = 1000,
          bootstrap = 0, level = 0.95, scheme = c("m", "n"), seed = NULL,
          threads = NULL)
}
\arguments{
\item{formula}{\code{Surv(left, right, type = "interval2") ~ 1} for one
  estimate, or \code{~ group} for one estimate per level of one grouping
  variable (a factor, or values made into one).}
\item{data}{a data frame holding the variables of \code{formula},
  \code{cause}, \code{weights} and \code{subset}.}
\item{cause}{the cause of each row's event, evaluated in \code{data} as
  \code{lm}'s \code{weights} are: a factor (its levels are the causes, used
  or not), a character vector (its labels, sorted, are the causes) or the
  integers 1..K; \code{NA} (or 0) for a row without event. Without
  \code{cause} there is one cause, and every row with a right end is an
  event.}
\item{weights}{the number of subjects each row stands for: numbers >= 0
  (rows of weight 0 are left out). Without \code{weights} every row counts
  once.}
\item{subset}{the rows to use, as in \code{lm}.}
\item{tol}{the run ends when the certified gap is at most \code{tol} times
  \code{max(1, |log-likelihood|)}; 0 asks for as far as double precision goes.}
\item{max_iter}{the most Newton iterations.}
\item{bootstrap}{the number of bootstrap samples for bands (0: no bands).
  Bands are not built into this version yet: \code{bootstrap > 0} is an
  error of class \code{tilmar_unsupported}.}
\item{level}{the coverage of the bands.}
\item{scheme}{the bootstrap scheme: \code{"m"} (m out of n) or \code{"n"}.}
\item{seed}{the bootstrap's seed, or \code{NULL}.}
\item{threads}{the bootstrap's threads, or \code{NULL} for all.}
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

Bad input (a row against the conventions above, a bad argument, a formula
of another form) is an error of class \code{tilmar_input_error} whose
message names the row (\code{"row 17"}, the row of \code{data}), the column,
the value and how to write it.

An interrupt (Ctrl-C) abandons the solve.
}
\value{
An object of class \code{tilmar_cif}; see \code{\link{print.tilmar_cif}} for
its methods and its parts.
}
\examples{
fit <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis)
fit
predict(fit, times = c(12, 24, 36))

# two causes, exact times with right censoring
d <- data.frame(time = c(2, 3, 3, 5, 7, 8), status = c(1, 2, NA, 1, NA, 2))
d$right <- ifelse(is.na(d$status), NA, d$time)
cif_npmle(Surv(time, right, type = "interval2") ~ 1, data = d, cause = status)
}
