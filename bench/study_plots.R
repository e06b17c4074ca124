# The coverage study's plot: empirical coverage of the pointwise 95%
# intervals against n, per scheme, one panel per (inspection, K), every
# cause and quartile a point; the band 0.93-0.97 shaded. Base graphics only.
#
#   Rscript study_plots.R coverage CSV OUT.png
args <- commandArgs(trailingOnly = TRUE)
d <- read.csv(args[2], stringsAsFactors = FALSE)
d$coverage <- d$covered / d$samples
schemes <- unique(d$scheme)
colours <- c("black", "#1b9e77", "#d95f02", "#7570b3", "#e7298a")[seq_along(schemes)]
png(args[3], width = 1400, height = 1000, res = 130)
par(mfrow = c(2, 2), mar = c(4, 4, 2.5, 1))
ns <- sort(unique(d$n))
for (inspection in unique(d$inspection)) {
  for (K in sort(unique(d$causes))) {
    cell <- d[d$inspection == inspection & d$causes == K, ]
    plot(NA, xlim = c(0.7, length(ns) + 0.3), ylim = c(min(0.6, min(cell$coverage)), 1), xaxt = "n",
         xlab = "n", ylab = "coverage", main = sprintf("%s, K = %d", inspection, K))
    axis(1, at = seq_along(ns), labels = ns)
    rect(0, 0.93, length(ns) + 1, 0.97, col = "grey90", border = NA)
    abline(h = 0.95, lty = 2)
    for (i in seq_along(schemes)) {
      s <- cell[cell$scheme == schemes[i], ]
      x <- match(s$n, ns) + (i - (length(schemes) + 1) / 2) * 0.08
      points(x, s$coverage, col = colours[i], pch = 19, cex = 0.6)
      means <- tapply(s$coverage, s$n, mean)
      lines(match(as.numeric(names(means)), ns) + (i - (length(schemes) + 1) / 2) * 0.08, means, col = colours[i])
    }
    if (inspection == unique(d$inspection)[1] && K == min(d$causes))
      legend("bottomright", legend = schemes, col = colours, pch = 19, lty = 1, bg = "white", cex = 0.8)
  }
}
invisible(dev.off())
