# cif_npmle against tilmar-exact on the same rows: generates ROWS rows of
# two causes under mixed-case interval censoring (inspections on whole days,
# so the grid stays in the thousands), writes them as CSV, and times
#   tilmar-exact FILE.csv -o /dev/null -q          (reading the CSV included)
#   cif_npmle on the data frame already in memory  (read.csv timed apart)
# Each is run REPEAT times; the best times are reported, with their ratio
# and both log-likelihoods.
#
#   R_LIBS=build-r/lib Rscript bench/r-vs-cli.R [ROWS] [CLI] [REPEAT]
#
# (after scripts/build-r-package build-r && R CMD INSTALL -l build-r/lib
# build-r/tilmar_*.tar.gz, and cmake --build build for tilmar-exact)

library(tilmar)
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e6
cli <- if (length(args) >= 2L) args[2L] else "./build/tilmar-exact"
times <- if (length(args) >= 3L) as.integer(args[3L]) else 5L
stopifnot(file.exists(cli))

set.seed(20240611)
n <- rows
event <- rexp(n, 1 / 400)
cause <- sample(1:2, n, replace = TRUE, prob = c(0.6, 0.4))
first <- sample(1:60, n, replace = TRUE)
gap <- sample(30:120, n, replace = TRUE)
visits <- sample(1:6, n, replace = TRUE)
last <- first + gap * (visits - 1)
after <- first + gap * ceiling((event - first) / gap)
d <- data.frame(left = ifelse(event > last, last, ifelse(event <= first, NA, after - gap)),
                right = ifelse(event > last, NA, ifelse(event <= first, first, after)),
                cause = ifelse(event > last, NA, cause))

file <- tempfile(fileext = ".csv")
on.exit(unlink(file))
write.csv(d, file, row.names = FALSE)

best <- function(f) min(replicate(times, system.time(f())[["elapsed"]]))
t_cli <- best(function() {
    status <- system2(cli, c(shQuote(file), "-o", "/dev/null", "-q"))
    stopifnot(status == 0)
})
t_read <- best(function() read.csv(file))
f <- Surv(left, right, type = "interval2") ~ 1
t_r <- best(function() cif_npmle(f, data = d, cause = cause))

summary_file <- tempfile(fileext = ".json")
system2(cli, c(shQuote(file), "-o", "/dev/null", "-q", "--summary", summary_file))
fit <- cif_npmle(f, data = d, cause = cause)
cat(sprintf("rows %d, grid %d, atoms %d, iterations %d\n", n, fit$fits$grid, nrow(fit$atoms), fit$fits$iterations))
cat(sprintf("tilmar-exact (CSV read included): %.3f s\n", t_cli))
cat(sprintf("read.csv alone:                   %.3f s\n", t_read))
cat(sprintf("cif_npmle on the data frame:      %.3f s\n", t_r))
cat(sprintf("ratio cif_npmle / tilmar-exact:   %.2f\n", t_r / t_cli))
cat(sprintf("log-likelihood: R %.15g; tilmar-exact's summary: %s\n", fit$fits$logLik,
            paste(grep("log", readLines(summary_file, warn = FALSE), value = TRUE), collapse = " ")))
unlink(summary_file)
