\name{print.tilmar_cif}
\alias{print.tilmar_cif}
\alias{summary.tilmar_cif}
\alias{print.summary.tilmar_cif}
\alias{as.data.frame.tilmar_cif}
\alias{predict.tilmar_cif}
\alias{quantile.tilmar_cif}
\alias{logLik.tilmar_cif}
\alias{nobs.tilmar_cif}
\alias{plot.tilmar_cif}
\alias{lines.tilmar_cif}
\alias{autoplot.tilmar_cif}
\alias{tidy.tilmar_cif}
\alias{glance.tilmar_cif}
\alias{tilmar_cif}
\title{The estimate of cif_npmle and its methods}
\description{
\code{cif_npmle} returns an object of class \code{tilmar_cif}: a list with
\code{atoms} (one row per atom with mass, group by group, cause by cause in
time order: \code{group}, \code{cause}, \code{left}, \code{right},
\code{mass}, \code{cif} the cause's cumulative incidence at \code{right},
\code{lower} and \code{upper} the bands there, \code{NA} without bands; the
times as numbers, \code{as.data.frame} gives them in their own class),
\code{fits} (one row per group: \code{logLik}, \code{gap} the certified gap,
\code{iterations}, \code{support}, \code{outcome} (\code{"converged"},
\code{"iteration-limit"} or \code{"no-progress"}), \code{records},
\code{weight}, \code{classes}, \code{grid}, \code{massAfterLastTime},
\code{lastTime} (the last observed time), \code{censored} (the weight of the
rows without event), \code{times} (the distinct finite times of its rows), and with bands \code{m}, the records per replicate, and
\code{leftOut}, the replicates whose solve did not converge), \code{events}
(the weight of the events, groups by causes), \code{dropped} (the rows
\code{na.action} left out) and \code{summary_json} (the summary in JSON, as
\code{tilmar-exact --summary} writes it: see \code{\link{cif_npmle}}).
}
\usage{
\method{print}{tilmar_cif}(x, digits = getOption("digits"), max_atoms = 20L, max_groups = 10L, ...)
\method{summary}{tilmar_cif}(object, times, extend = FALSE, ...)
\method{print}{summary.tilmar_cif}(x, digits = getOption("digits"), ...)
\method{as.data.frame}{tilmar_cif}(x, row.names = NULL, optional = FALSE, ...)
\method{predict}{tilmar_cif}(object, times, extend = FALSE, interval = FALSE, ...)
\method{quantile}{tilmar_cif}(x, probs = c(0.25, 0.5, 0.75), ...)
\method{logLik}{tilmar_cif}(object, ...)
\method{nobs}{tilmar_cif}(object, ...)
\method{plot}{tilmar_cif}(x, causes = NULL, conf.int = x$bootstrap > 0, fun = c("cif", "surv"),
     add = FALSE, col = NULL, lty = NULL, lwd = 2, xlim = NULL, ylim = NULL, xlab = NULL,
     ylab = NULL, main = NULL, boxes = TRUE, total = length(x$causes) > 1, legend = "topleft", ...)
\method{lines}{tilmar_cif}(x, ...)
\method{autoplot}{tilmar_cif}(object, causes = NULL, conf.int = object$bootstrap > 0,
     fun = c("cif", "surv"), boxes = TRUE, ...)
\method{tidy}{tilmar_cif}(x, ...)
\method{glance}{tilmar_cif}(x, ...)
}
\arguments{
\item{x, object}{an estimate from \code{\link{cif_npmle}}.}
\item{digits}{significant digits of the masses and incidences shown.}
\item{max_atoms}{the most atoms shown per group and cause.}
\item{max_groups}{the most groups shown; the others are counted.}
\item{times}{the times at which to give the cumulative incidence, numbers
  or in the class of the fit's times (\code{summary}: by default each group
  and cause at the right ends of its own atoms). With bands, \code{summary}
  gives the bootstrap's interval at each time, from the same replicates
  drawn again.}
\item{extend}{after a group's last observed time the data say nothing of
  the incidence, which is \code{NA} unless \code{extend = TRUE} carries the
  last value on (as \code{survfit} does).}
\item{probs}{the probabilities of the quantiles, from 0 to 1.}
\item{interval}{\code{predict}: \code{TRUE} for the data frame of
  \code{summary} (both ends of the estimate's range and, with bands, the
  interval) instead of the matrix.}
\item{row.names, optional}{as for \code{as.data.frame}.}
\item{causes}{the causes drawn, by name or number; by default all.}
\item{conf.int}{draw the bands (when the fit has them).}
\item{fun}{\code{"cif"} draws the cumulative incidence, \code{"surv"} one
  minus it (for one cause, the survival function).}
\item{add}{draw onto the present plot (as \code{lines} does).}
\item{col}{the colours, one per cause; by default the Okabe-Ito colours.}
\item{lty}{the line types, one per group.}
\item{xlim, ylim, lwd, xlab, ylab, main}{as for \code{plot}.}
\item{boxes}{draw each atom (l, r] that is not a single time as a shaded
  box from F(l) to F(r): the curve rises somewhere inside it.}
\item{total}{draw each group's total of the causes (by default for two causes or more, as tilmar-results does).}
\item{legend}{the legend's position, or \code{NULL} for none.}
\item{...}{further arguments, passed to \code{plot.window} by \code{plot}.}
}
\details{
Every method takes time in proportion to the atoms and the times asked for,
however many the groups.
}
\value{
\code{print} and \code{plot} return \code{x} invisibly. \code{print} shows
per group the subjects (or rows and their total weight), the events of each
cause, the censored, the last observed time, the atoms, the log-likelihood,
the certified gap and the outcome; with bands the interval asked for, the
replicates, the seed and, per group, the method used and its rate, the
records per replicate and the replicates left out.

\code{plot} draws per group and cause a step curve from 0 to the group's
last observed time, one colour per cause and one line type per group, with
a shaded box over each atom that is not a single time (no line inside it:
the data do not say where in the box the curve rises), the bands as
translucent regions, and a legend that names the curves, the boxes and the
bands in their colours. When bands and groups meet, each group has a panel
of its own. \code{autoplot} draws the same with ggplot2 (when it is
installed), a facet per group when bands and groups meet.

\code{summary} returns a data frame (\code{group} when there are groups,
\code{cause}, \code{time}, \code{cif}, \code{cif_high}, and \code{lower},
\code{upper} when there are bands): at a time t inside an atom (l, r] the
estimate is any value from its value at l (\code{cif}, the mass of the atoms
ending by t) to its value at r (\code{cif_high}), and the interval covers
that whole range; elsewhere the two are equal. \code{as.data.frame} returns the atoms. \code{predict}
returns a matrix, one row per time and one column per cause
(\code{"group:cause"} when there are groups), of the cumulative incidence:
the mass of the atoms whose right end is at most the time.

\code{quantile} returns a data frame with, per group, cause and
probability p, \code{quantile}: the first time at which the curve reaches p,
the right end of the atom where it does, and \code{atom_left}, that atom's
left end (the data place the quantile somewhere in between); \code{NA} when
the cause never reaches p. With bands, \code{lower} and \code{upper} are the
first times at which the band's upper and lower steps reach p.

\code{logLik} returns the log-likelihood summed over the groups, of class
\code{"logLik"}, with \code{df} the number of atoms with mass.
\code{tidy} (broom) returns the atoms with \code{estimate},
\code{conf.low} and \code{conf.high}; \code{glance} one row per group with
\code{nobs}, \code{weight}, \code{events}, \code{censored},
\code{last.time}, \code{logLik}, \code{certified.gap}, \code{iterations},
\code{outcome} and \code{converged}.
}
\examples{
fit <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis, cause = cause)
summary(fit, times = c(12, 24, 36))
quantile(fit)
head(as.data.frame(fit))
logLik(fit)
plot(fit)
}
