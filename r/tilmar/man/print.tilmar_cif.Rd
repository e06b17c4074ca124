\name{print.tilmar_cif}
\alias{print.tilmar_cif}
\alias{summary.tilmar_cif}
\alias{print.summary.tilmar_cif}
\alias{as.data.frame.tilmar_cif}
\alias{predict.tilmar_cif}
\alias{logLik.tilmar_cif}
\alias{nobs.tilmar_cif}
\alias{plot.tilmar_cif}
\alias{tilmar_cif}
\title{The estimate of cif_npmle and its methods}
\description{
\code{cif_npmle} returns an object of class \code{tilmar_cif}: a list with
\code{atoms} (one row per atom with mass: \code{group}, \code{cause},
\code{left}, \code{right}, \code{mass}, \code{cif} the cause's cumulative
incidence at \code{right}, \code{lower} and \code{upper} the bands there,
\code{NA} without bands) and \code{fits} (one row per group: \code{logLik},
\code{gap} the certified gap, \code{iterations}, \code{support},
\code{outcome} (\code{"converged"}, \code{"iteration-limit"} or
\code{"no-progress"}), \code{records}, \code{weight}, \code{classes},
\code{grid}, \code{massAfterLastTime}, and with bands \code{m}, the records
per replicate, and \code{leftOut}, the replicates whose solve did not
converge).
}
\usage{
\method{print}{tilmar_cif}(x, digits = getOption("digits"), max_atoms = 20L, ...)
\method{summary}{tilmar_cif}(object, times, ...)
\method{print}{summary.tilmar_cif}(x, digits = getOption("digits"), ...)
\method{as.data.frame}{tilmar_cif}(x, row.names = NULL, optional = FALSE, ...)
\method{predict}{tilmar_cif}(object, times, interval = FALSE, ...)
\method{logLik}{tilmar_cif}(object, ...)
\method{nobs}{tilmar_cif}(object, ...)
\method{plot}{tilmar_cif}(x, col = NULL, xlim = NULL, ylim = NULL, lty = NULL, lwd = 2,
     xlab = "time", ylab = "cumulative incidence", main = NULL, boxes = TRUE,
     legend = "topleft", ...)
}
\arguments{
\item{x, object}{an estimate from \code{\link{cif_npmle}}.}
\item{digits}{significant digits of the masses and incidences shown.}
\item{max_atoms}{the most atoms shown per group and cause.}
\item{times}{the times at which to give the cumulative incidence
  (\code{summary}: by default the right ends of the atoms). With bands,
  \code{summary} gives the bootstrap's interval at each time, from the same
  replicates drawn again.}
\item{interval}{\code{predict}: \code{TRUE} for the data frame of
  \code{summary} (both ends of the estimate's range and, with bands, the
  interval) instead of the matrix.}
\item{row.names, optional}{as for \code{as.data.frame}.}
\item{col}{the colours, one per cause (per group when there is one cause
  and several groups); by default the Okabe-Ito colours.}
\item{xlim, ylim, lty, lwd, xlab, ylab, main}{as for \code{plot}; \code{lty}
  by default tells the groups apart.}
\item{boxes}{draw each atom (l, r] that is not a single time as a shaded
  box from F(l) to F(r): the curve rises somewhere inside it.}
\item{legend}{the legend's position, or \code{NULL} for none.}
\item{...}{further arguments, passed to \code{plot.window} by \code{plot}.}
}
\value{
\code{print} and \code{plot} return \code{x} invisibly; with bands,
\code{print} shows the interval asked for, the replicates, the seed and, per
group, the method used and its rate, the records per replicate and the
replicates left out, and \code{plot} shades
the band between the lower and upper steps. \code{summary}
returns a data frame (\code{group} when there are groups, \code{cause},
\code{time}, \code{cif_low}, \code{cif_high}, and \code{lower}, \code{upper}
when there are bands): at a time t inside an atom (l, r] the estimate is
any value from its value at l (\code{cif_low}) to its value at r
(\code{cif_high}), and the interval covers that whole range; elsewhere the
two are equal.
\code{as.data.frame} returns the atoms. \code{predict} returns a matrix, one
row per time and one column per cause (\code{"group:cause"} when there are
groups), of the cumulative incidence: the mass of the atoms whose right end
is at most the time. \code{logLik} returns the log-likelihood summed over
the groups, of class \code{"logLik"}, with \code{df} the number of atoms
with mass.
}
\examples{
fit <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis)
summary(fit, times = c(12, 24, 36))
head(as.data.frame(fit))
logLik(fit)
plot(fit)
}
