# The coverage study's figure: empirical coverage of the pointwise 95%
# intervals against n, per method, one panel per design, every K, cause and
# quartile a point (K by its symbol); the band 0.93-0.97 shaded. Base
# graphics only.
#
#   Rscript study_plots.R coverage DIR OUT.png     (every DIR/*.csv)
args <- commandArgs(trailingOnly = TRUE)
files <- list.files(args[2], pattern = "[.]csv$", full.names = TRUE)
d <- do.call(rbind, lapply(files, read.csv, stringsAsFactors = FALSE))
d$coverage <- d$covered / d$samples
methods <- unique(d$method)
colours <- c("black", "#d95f02", "#1b9e77", "#7570b3")[seq_along(methods)]
designs <- intersect(c("exact", "grid", "month", "current-status", "mixed-case", "mixture"), unique(d$design))
png(args[3], width = 1500, height = 950, res = 130)
par(mfrow = c(2, 3), mar = c(4, 4, 2.5, 1))
ns <- sort(unique(d$n))
for (design in designs) {
  cell <- d[d$design == design, ]
  plot(NA, xlim = c(0.7, length(ns) + 0.3), ylim = c(min(0.6, min(cell$coverage)), 1), xaxt = "n",
       xlab = "n", ylab = "coverage", main = design)
  axis(1, at = seq_along(ns), labels = ns)
  rect(0, 0.93, length(ns) + 1, 0.97, col = "grey90", border = NA)
  abline(h = 0.95, lty = 2)
  for (i in seq_along(methods)) {
    s <- cell[cell$method == methods[i], ]
    if (nrow(s) == 0) next
    x <- match(s$n, ns) + (i - (length(methods) + 1) / 2) * 0.12
    points(x, s$coverage, col = colours[i], pch = c(1, 2, 0)[s$causes], cex = 0.7)
    means <- tapply(s$coverage, s$n, mean)
    lines(match(as.numeric(names(means)), ns) + (i - (length(methods) + 1) / 2) * 0.12, means, col = colours[i])
  }
  if (design == designs[1])
    legend("bottomright", legend = c(methods, "K = 1", "K = 2", "K = 3"),
           col = c(colours, "grey40", "grey40", "grey40"), pch = c(rep(19, length(methods)), 1, 2, 0),
           lty = c(rep(1, length(methods)), NA, NA, NA), bg = "white", cex = 0.75)
}
invisible(dev.off())
