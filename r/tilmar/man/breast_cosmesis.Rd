\name{breast_cosmesis}
\alias{breast_cosmesis}
\docType{data}
\title{Breast cosmesis: time to breast retraction}
\description{
The breast cosmesis study of Finkelstein and Wolfe (1985): 94 patients, one
cause (breast retraction), known only up to the interval between two clinic
visits, or by a visit, or not seen by the last visit (months).
}
\usage{breast_cosmesis}
\format{
A data frame with 94 rows: \code{left} (the last visit without retraction,
\code{NA} when retraction was seen at the first visit), \code{right} (the
first visit with retraction, \code{NA} when none was seen) and \code{cause}
(1, or \code{NA} for no retraction seen).
}
\details{
The same sample as \code{examples/breast-cosmesis.txt} of tilmar, shipped
as it is in \code{system.file("extdata", "breast-cosmesis.txt", package =
"tilmar")}. Its maximum log-likelihood is -136.988115982834.
}
\source{
Finkelstein, D. M. and Wolfe, R. A. (1985). A semiparametric model for
regression analysis of interval-censored failure time data.
\emph{Biometrics} 41, 933--945.
}
\examples{
cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis)
}
