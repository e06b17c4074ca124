# The Okabe-Ito colours, the ones that read well on white first.
okabe_ito <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000", "#F0E442")

# One step curve per group and cause: the cumulative incidence as the mass
# of the atoms up to t. Where an atom (l, r] is not a single time, the
# estimate does not say where in it the mass lies: the curve goes from F(l)
# to F(r) somewhere inside the shaded box over (l, r]. Bands, when present,
# are shaded between the lower and upper steps.
plot.tilmar_cif <- function(x, col = NULL, xlim = NULL, ylim = NULL, lty = NULL, lwd = 2,
                            xlab = "time", ylab = "cumulative incidence", main = NULL,
                            boxes = TRUE, legend = "topleft", ...)
{
    atoms <- x$atoms
    curves <- expand.grid(cause = factor(x$causes, levels = x$causes),
                          group = factor(x$groups, levels = x$groups))[, c("group", "cause")]
    n <- nrow(curves)
    by_group <- length(x$causes) == 1L && length(x$groups) > 1L
    key <- if (by_group) as.integer(curves$group) else as.integer(curves$cause)
    if (is.null(col))
        col <- okabe_ito
    col <- rep_len(col, max(key))[key]
    if (is.null(lty))
        lty <- if (by_group) rep(1L, n) else as.integer(curves$group)
    lty <- rep_len(lty, n)

    finite <- c(atoms$left[is.finite(atoms$left)], atoms$right)
    if (is.null(xlim)) {
        lo <- if (length(finite)) min(finite) else 0
        hi <- if (length(finite)) max(finite) else 1
        if (lo > 0)
            lo <- 0
        xlim <- c(lo, hi + 0.04 * (hi - lo))
    }
    if (is.null(ylim)) {
        top <- max(c(atoms$cif, atoms$upper), na.rm = TRUE)
        ylim <- c(0, if (is.finite(top) && top > 0) min(1, 1.05 * top) else 1)
    }

    plot.new()
    plot.window(xlim = xlim, ylim = ylim, ...)
    axis(1)
    axis(2)
    box()
    title(main = main, xlab = xlab, ylab = ylab)

    for (i in seq_len(n)) {
        a <- atoms[atoms$group == curves$group[i] & atoms$cause == curves$cause[i], , drop = FALSE]
        xs <- c(xlim[1L], a$right, xlim[2L])
        step_x <- function(v) c(0, v, if (length(v)) v[length(v)] else 0)
        if (!all(is.na(a$lower))) {
            lower <- step_x(a$lower)
            upper <- step_x(a$upper)
            px <- rep(xs, each = 2L)[-c(1L, 2L * length(xs))]
            polygon(c(px, rev(px)), c(rep(upper[-length(upper)], each = 2L), rev(rep(lower[-length(lower)], each = 2L))),
                    col = adjustcolor(col[i], alpha.f = 0.15), border = NA)
        }
        if (boxes && nrow(a)) {
            wide <- which(a$left < a$right)
            if (length(wide)) {
                before <- c(0, a$cif)[wide]
                rect(pmax(a$left[wide], xlim[1L]), before, a$right[wide], a$cif[wide],
                     col = adjustcolor(col[i], alpha.f = 0.25), border = adjustcolor(col[i], alpha.f = 0.5))
            }
        }
        lines(xs, step_x(a$cif), type = "s", col = col[i], lty = lty[i], lwd = lwd)
    }

    if (!is.null(legend) && !identical(legend, FALSE)) {
        # Causes known only by number are shown as "cause 1", ...
        cause <- as.character(curves$cause)
        if (all(x$causes == as.character(seq_along(x$causes))))
            cause <- paste("cause", cause)
        labels <- if (by_group) as.character(curves$group)
                  else if (x$grouped) paste(curves$group, cause, sep = ": ")
                  else cause
        fill <- rep(NA, n)
        border <- rep(NA, n)
        if (boxes && any(atoms$left < atoms$right)) {
            labels <- c(labels, "rises somewhere in the box")
            col <- c(col, NA)
            lty <- c(lty, NA)
            fill <- c(fill, adjustcolor("grey40", alpha.f = 0.25))
            border <- c(border, adjustcolor("grey40", alpha.f = 0.5))
        }
        legend(legend, legend = labels, col = col, lty = lty, lwd = lwd, fill = fill, border = border,
               bty = "n", merge = TRUE)
    }
    invisible(x)
}
