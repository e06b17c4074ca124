# tilmar-exact's score tests beside R's survival::survdiff on exact event
# times with right censoring and one cause: the chi-squares agree to 1e-8.
# Run by ctest (ExactProgram.SurvdiffAgreement); exit status 77 skips it when
# R or survival is missing.
#
#   Rscript survdiff_check.R TILMAR_EXACT DIR
args <- commandArgs(trailingOnly = TRUE)
if (!requireNamespace("survival", quietly = TRUE)) {
    cat("survival is not installed: skipped\n")
    quit(status = 77)
}
binary <- args[1]
dir <- args[2]

chi_squares <- function(d, statistic) {
    file <- file.path(dir, "survdiff.csv")
    summary <- file.path(dir, "survdiff.json")
    out <- data.frame(left = d$time, right = ifelse(d$status == 1, d$time, NA),
                      cause = ifelse(d$status == 1, 1, NA), g = d$g)
    write.csv(out, file, row.names = FALSE)
    status <- system2(binary, c("--group", "g", "--compare", "9", "--statistic", statistic, "-q",
                                "--summary", summary, file), stdout = FALSE)
    if (status != 0)
        stop("tilmar-exact ended with status ", status)
    json <- paste(readLines(summary), collapse = "\n")
    causes <- sub(".*\"causes\": \\[", "", json)
    as.numeric(sub(".*?\"statistic\": ([^,]+),.*", "\\1", causes))
}

set.seed(3)
n <- 400
g <- sample(c("a", "b", "c"), n, replace = TRUE)
t <- ceiling(rexp(n, ifelse(g == "a", 1, ifelse(g == "b", 1.3, 0.8))) * 4) / 2
cens <- ceiling(runif(n, 0, 12)) / 2
tied <- data.frame(time = pmin(t, cens), status = as.integer(t <= cens), g = g)
mgus <- with(survival::mgus2, data.frame(time = futime, status = death, g = sex))

failed <- FALSE
for (name in c("mgus2 death by sex", "tied times, three groups")) {
    d <- if (name == "mgus2 death by sex") mgus else tied
    for (rho in c(0, 1)) {
        expected <- survival::survdiff(survival::Surv(time, status) ~ g, data = d, rho = rho)$chisq
        got <- chi_squares(d, if (rho == 0) "logrank" else "peto")
        ok <- abs(got - expected) <= 1e-8 * expected
        cat(sprintf("%s, rho %d: survdiff %.15g, tilmar-exact %.15g%s\n", name, rho, expected, got,
                    if (ok) "" else "  DIFFERENT"))
        failed <- failed || !ok
    }
}
quit(status = if (failed) 1 else 0)
