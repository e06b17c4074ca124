# The R methods against the size of the fit: G groups of 5 rows each (two
# causes, exact times with right censoring, so every group has a handful of
# atoms), for G = GROUPS/10 and GROUPS. Each method is timed REPEAT times
# on both fits, interleaved, and the best times are reported with their
# ratio: a method linear in the size of the fit takes about ten times as
# long on the fit ten times as large, a method that scans the atoms once per
# group a hundred times. The fit itself is timed beside them, as the
# reference pass.
#
#   R_LIBS=build-r/lib Rscript bench/r-methods.R [GROUPS] [REPEAT]
#
# (after scripts/build-r-package build-r && R CMD INSTALL -l build-r/lib
# build-r/tilmar_*.tar.gz)

library(tilmar)
args <- commandArgs(trailingOnly = TRUE)
groups <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e5
repeats <- if (length(args) >= 2L) as.integer(args[2L]) else 3L

sample_of <- function(G)
{
    set.seed(20261224)
    n <- 5 * G
    data.frame(time = round(rexp(n, 0.1), 1) + 0.1, status = sample(0:2, n, replace = TRUE),
               g = rep(seq_len(G), each = 5))
}
sizes <- c(small = groups / 10, large = groups)
data <- lapply(sizes, sample_of)
fits <- lapply(data, function(d) cif_npmle(Surv(time, status) ~ g, data = d, threads = 1))

methods <- list(
    fit = function(f, d) cif_npmle(Surv(time, status) ~ g, data = d, threads = 1),
    print = function(f, d) utils::capture.output(print(f, max_groups = 10)),
    summary = function(f, d) summary(f),
    summary_times = function(f, d) summary(f, times = c(1, 5, 10)),
    predict = function(f, d) predict(f, times = c(1, 5, 10)),
    quantile = function(f, d) quantile(f),
    as.data.frame = function(f, d) as.data.frame(f),
    plot = function(f, d) { grDevices::pdf(NULL); on.exit(grDevices::dev.off()); plot(f, legend = FALSE) })

best <- matrix(Inf, length(methods), 2, dimnames = list(names(methods), names(sizes)))
for (r in seq_len(repeats))
    for (m in names(methods))
        for (s in names(sizes)) {
            t <- system.time(methods[[m]](fits[[s]], data[[s]]))[["elapsed"]]
            best[m, s] <- min(best[m, s], t)
        }

cat(sprintf("groups %s and %s (%s and %s atoms), best of %d\n", format(sizes[1], big.mark = ",", scientific = FALSE),
            format(sizes[2], big.mark = ",", scientific = FALSE), format(nrow(fits$small$atoms), big.mark = ","),
            format(nrow(fits$large$atoms), big.mark = ","), repeats))
cat(sprintf("%-14s %10s %10s %8s %14s\n", "method", "small s", "large s", "ratio", "large / fit"))
for (m in names(methods))
    cat(sprintf("%-14s %10.3f %10.3f %8.1f %14.3f\n", m, best[m, 1], best[m, 2], best[m, 2] / best[m, 1],
                best[m, 2] / best["fit", 2]))
