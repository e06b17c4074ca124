# The Okabe-Ito colours, the ones that read well on white first.
okabe_ito <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000", "#F0E442")

# What a picture of the estimate draws, as numbers, for plot() and
# autoplot(): per group and chosen cause a step curve from 0 at `start` to
# the group's last observed time, where an atom (l, r] is not a single time a
# box over (l, r] from the value before the atom to the value after it (the
# estimate does not say where in the atom the mass lies), and with bands the
# region between the lower and upper steps; with `total`, each group's sum
# of all causes. `fun` "surv" gives 1 minus each value. Each part is a data
# frame with the curve's group and cause and a `piece` number that orders
# the points and tells the curves apart.
picture_parts <- function(x, causes, fun, bands, total, start)
{
    K <- length(x$causes)
    a <- x$atoms
    a <- a[as.integer(a$cause) %in% causes, , drop = FALSE]
    flip <- if (fun == "surv") function(v) 1 - v else identity
    end_of <- x$fits$lastTime
    curves <- expand.grid(cause = causes, group = seq_along(x$groups))
    curves$id <- seq_len(nrow(curves))
    id <- match((as.integer(a$group) - 1L) * K + as.integer(a$cause), (curves$group - 1L) * K + curves$cause)
    first <- !duplicated(id)
    last <- !duplicated(id, fromLast = TRUE)

    # Step points: (start, 0), then per atom (r, before) and (r, after),
    # then (end, last value); ordered by curve, then by `seq`. With `gaps`,
    # an atom that is not a single time is (l, before), a break (NA), (r,
    # after): its box shows the rise, and no line runs inside it.
    steps <- function(values, gaps = FALSE) {
        before <- c(0, values[-length(values)])
        before[first] <- 0
        final <- numeric(nrow(curves))
        final[id[last]] <- values[last]
        n <- length(values)
        seq_atom <- seq_len(n) - match(id, id) + 1L
        wide <- gaps & a$left < a$right
        from <- ifelse(wide, pmax(a$left, start), a$right)
        out <- data.frame(id = c(curves$id, rep(id, each = 3L), curves$id),
                          seq = c(rep(0, nrow(curves)), 3 * rep(seq_atom, each = 3L) + rep(0:2, n),
                                  rep(Inf, nrow(curves))),
                          x = c(rep(start, nrow(curves)), as.vector(rbind(from, ifelse(wide, NA, a$right), a$right)),
                                end_of[curves$group]),
                          y = flip(c(rep(0, nrow(curves)), as.vector(rbind(before, ifelse(wide, NA, before), values)),
                                     final)))
        out[order(out$id, out$seq, method = "radix"), c("id", "x", "y")]
    }
    label <- function(d) {
        d$group <- factor(x$groups[curves$group[d$id]], levels = x$groups)
        d$cause <- factor(x$causes[curves$cause[d$id]], levels = x$causes)
        d
    }
    parts <- list(curves = curves, line = label(steps(a$cif, gaps = TRUE)))
    wide <- a$left < a$right
    before <- c(0, a$cif[-nrow(a)])
    before[first] <- 0
    if (any(wide))
        parts$boxes <- label(data.frame(id = id[wide], xmin = pmax(a$left[wide], start), xmax = a$right[wide],
                                        ymin = flip(before[wide]), ymax = flip(a$cif[wide])))
    if (bands) {
        upper <- steps(a$upper)
        lower <- steps(a$lower)
        lower <- lower[rev(seq_len(nrow(lower))), ]
        lower <- lower[order(lower$id, method = "radix"), ]
        parts$band <- label(rbind(upper, lower)[order(c(upper$id, lower$id), method = "radix"), ])
    }
    if (total && K > 1L) {
        # Each group's total at t is the mass of all its atoms with right <= t.
        all <- x$atoms
        o <- order(as.integer(all$group), all$right, method = "radix")
        g <- as.integer(all$group)[o]
        r <- all$right[o]
        sums <- cumsum(all$mass[o])
        start_g <- match(g, g)
        value <- sums - c(0, sums)[start_g]
        keep <- !duplicated(cbind(g, r), fromLast = TRUE)
        t <- data.frame(group = g[keep], right = r[keep], value = value[keep])
        tail_value <- numeric(length(x$groups))
        tail_value[t$group] <- t$value          # the last row of each group wins
        prev <- c(0, t$value[-nrow(t)])
        prev[!duplicated(t$group)] <- 0
        n <- nrow(t)
        G <- length(x$groups)
        seq_atom <- seq_len(n) - match(t$group, t$group) + 1L
        tt <- data.frame(id = c(seq_len(G), rep(t$group, each = 2L), seq_len(G)),
                         seq = c(rep(0, G), 2 * rep(seq_atom, each = 2L) + rep(0:1, n), rep(Inf, G)),
                         x = c(rep(start, G), rep(t$right, each = 2L), end_of),
                         y = flip(c(rep(0, G), as.vector(rbind(prev, t$value)), tail_value)))
        tt <- tt[order(tt$id, tt$seq, method = "radix"), c("id", "x", "y")]
        tt$group <- factor(x$groups[tt$id], levels = x$groups)
        parts$total <- tt
    }
    parts
}

# Polyline or polygon vertices of several pieces as one vector each, the
# pieces separated by NA, for one call of lines() or polygon().
with_breaks <- function(d)
{
    brk <- c(diff(d$id) != 0, FALSE)
    n <- nrow(d) + sum(brk)
    at <- seq_len(nrow(d)) + c(0L, cumsum(brk)[-nrow(d)])
    x <- rep(NA_real_, n)
    y <- rep(NA_real_, n)
    x[at] <- d$x
    y[at] <- d$y
    list(x = x, y = y)
}

chosen_causes <- function(x, causes)
{
    if (is.null(causes))
        return(seq_along(x$causes))
    k <- if (is.numeric(causes)) causes else match(as.character(causes), x$causes)
    if (anyNA(k) || any(k < 1 | k > length(x$causes)))
        stop(tilmar_condition(sprintf("causes is %s; the fit's causes are %s", shown(causes),
                                      paste(encodeString(x$causes, quote = "\""), collapse = ", ")),
                              sys.call(-1L), "tilmar_input_error"))
    unique(as.integer(k))
}

cause_labels <- function(x)
{
    if (all(x$causes == as.character(seq_along(x$causes)))) paste("cause", x$causes) else x$causes
}

# The step curve of each group and cause, the shaded boxes where an atom is
# not a single time, the bands (conf.int) and, for two causes or more, the
# total; one colour per cause, one line type per group; one panel per group
# when bands and groups meet (unless add).
plot.tilmar_cif <- function(x, causes = NULL, conf.int = x$bootstrap > 0, fun = c("cif", "surv"), add = FALSE,
                            col = NULL, lty = NULL, lwd = 2, xlim = NULL, ylim = NULL, xlab = NULL, ylab = NULL,
                            main = NULL, boxes = TRUE, total = length(x$causes) > 1, legend = "topleft", ...)
{
    fun <- match.arg(fun)
    k <- chosen_causes(x, causes)
    bands <- isTRUE(conf.int) && x$bootstrap > 0
    if (is.null(col))
        col <- okabe_ito
    col <- rep_len(col, length(x$causes))
    G <- length(x$groups)
    if (is.null(lty))
        lty <- seq_len(min(G, 6L))
    lty <- rep_len(lty, G)
    time_class <- x$time_class
    finite <- c(x$atoms$left[is.finite(x$atoms$left)], x$atoms$right, x$fits$lastTime)
    if (is.null(xlim)) {
        lo <- min(finite)
        xlim <- c(if (is.null(time_class) || identical(time_class$class, "difftime")) min(0, lo) else lo,
                  max(x$fits$lastTime))
    }
    xlim <- as.double(xlim)
    parts <- picture_parts(x, k, fun, bands, total, xlim[1L])
    if (is.null(ylim)) {
        ylim <- if (fun == "surv") c(0, 1) else {
            top <- max(c(parts$line$y, if (bands) parts$band$y, if (!is.null(parts$total)) parts$total$y), na.rm = TRUE)
            c(0, if (is.finite(top) && top > 0) min(1, 1.05 * top) else 1)
        }
    }
    if (is.null(xlab))
        xlab <- if (identical(time_class$class, "difftime")) paste0("time (", time_class$units, ")")
                else if (identical(time_class$class, "Date")) "date" else "time"
    if (is.null(ylab))
        ylab <- if (fun == "surv") "1 - cumulative incidence" else "cumulative incidence"
    warn_unconverged(x, sys.call(), if (add) "lines" else "plot")

    panels <- if (bands && x$grouped && !add && G <= 16L) seq_len(G) else NA
    if (length(panels) > 1L) {
        old <- par(mfrow = rev(grDevices::n2mfrow(G)))
        on.exit(par(old))
    }
    for (panel in panels) {
        pick <- function(d) if (is.null(d) || is.na(panel)) d else d[as.integer(d$group) == panel, , drop = FALSE]
        if (!add) {
            plot.new()
            plot.window(xlim = xlim, ylim = ylim, ...)
            time_axis(time_class, xlim)
            axis(2)
            box()
            title(main = if (!is.na(panel)) paste(c(main, x$groups[panel]), collapse = ": ") else main,
                  xlab = xlab, ylab = ylab)
        }
        cause_of <- function(d) match(as.character(d$cause), x$causes)
        if (bands) {
            b <- pick(parts$band)
            for (kk in k) {
                mine <- b[cause_of(b) == kk, , drop = FALSE]
                if (!nrow(mine))
                    next
                v <- with_breaks(mine)
                polygon(v$x, v$y, col = adjustcolor(col[kk], alpha.f = 0.15),
                        border = if (x$grouped && is.na(panel)) adjustcolor(col[kk], alpha.f = 0.6) else NA,
                        lty = if (x$grouped && is.na(panel)) lty[as.integer(mine$group[1L])] else 1, lwd = 0.75)
            }
        }
        if (boxes && !is.null(parts$boxes)) {
            r <- pick(parts$boxes)
            kk <- cause_of(r)
            if (nrow(r))
                rect(r$xmin, r$ymin, r$xmax, r$ymax, col = adjustcolor(col[kk], alpha.f = 0.25),
                     border = adjustcolor(col[kk], alpha.f = 0.5))
        }
        # One lines() call per colour and line type: the curves that share
        # them are drawn together, broken apart by NA.
        styles <- unique(lty)
        style_of <- match(lty, styles)
        l <- pick(parts$line)
        style <- (cause_of(l) - 1L) * length(styles) + style_of[as.integer(l$group)]
        for (s in unique(style)) {
            v <- with_breaks(l[style == s, , drop = FALSE])
            lines(v$x, v$y, col = col[(s - 1L) %/% length(styles) + 1L], lty = styles[(s - 1L) %% length(styles) + 1L],
                  lwd = lwd)
        }
        if (!is.null(parts$total)) {
            t <- pick(parts$total)
            total_style <- style_of[as.integer(t$group)]
            for (s in unique(total_style)) {
                v <- with_breaks(t[total_style == s, , drop = FALSE])
                lines(v$x, v$y, col = "black", lty = styles[s], lwd = lwd / 2)
            }
        }
        if (!add && !is.null(legend) && !identical(legend, FALSE))
            picture_legend(x, k, col, lty, lwd, if (is.na(panel)) seq_len(G) else panel, boxes && !is.null(parts$boxes),
                           bands, !is.null(parts$total), legend)
    }
    invisible(x)
}

lines.tilmar_cif <- function(x, ...) plot.tilmar_cif(x, add = TRUE, ...)

time_axis <- function(time_class, xlim)
{
    if (identical(time_class$class, "Date"))
        graphics::axis.Date(1, x = structure(xlim, class = "Date"))
    else if (inherits(structure(0, class = time_class$class), "POSIXct"))
        graphics::axis.POSIXct(1, x = structure(xlim, class = c("POSIXct", "POSIXt"), tzone = time_class$tzone))
    else
        axis(1)
}

# The legend: a line per curve (at most 12 listed), then per cause its box
# and its band in their colours.
picture_legend <- function(x, k, col, lty, lwd, groups, boxes, bands, total, where)
{
    label <- cause_labels(x)
    curve_cause <- rep(k, times = length(groups))
    curve_group <- rep(groups, each = length(k))
    labels <- if (x$grouped && length(groups) > 1L) paste(x$groups[curve_group], label[curve_cause], sep = ": ")
              else label[curve_cause]
    if (length(labels) > 12L) {
        keep <- seq_len(11L)
        labels <- c(labels[keep], sprintf("... (%d curves)", length(curve_cause)))
        curve_cause <- c(curve_cause[keep], NA)
        curve_group <- c(curve_group[keep], NA)
    }
    entries <- data.frame(label = labels, col = col[curve_cause], lty = lty[curve_group], fill = NA, border = NA)
    entries$lty[is.na(curve_cause)] <- 0
    one <- length(k) == 1L
    if (total)
        entries <- rbind(entries, data.frame(label = "total of the causes", col = "black", lty = lty[groups[1L]],
                                             fill = NA, border = NA))
    if (boxes)
        entries <- rbind(entries, data.frame(
            label = if (one) "rises in the box" else paste0(label[k], ": rises in the box"),
            col = NA, lty = 0, fill = adjustcolor(col[k], alpha.f = 0.25), border = adjustcolor(col[k], alpha.f = 0.5)))
    if (bands)
        entries <- rbind(entries, data.frame(
            label = paste0(if (one) "" else paste0(label[k], ": "), format(100 * x$level), "% pointwise band"),
            col = NA, lty = 0, fill = adjustcolor(col[k], alpha.f = 0.15), border = NA))
    legend(where, legend = entries$label, col = entries$col, lty = entries$lty,
           lwd = ifelse(entries$lty == 0, NA, lwd), fill = entries$fill, border = entries$border,
           bty = "n", merge = TRUE)
}

# The same picture through ggplot2 (registered when ggplot2 is installed):
# colour per cause, line type per group, a facet per group when bands and
# groups meet.
autoplot.tilmar_cif <- function(object, causes = NULL, conf.int = object$bootstrap > 0, fun = c("cif", "surv"),
                                boxes = TRUE, ...)
{
    fun <- match.arg(fun)
    k <- chosen_causes(object, causes)
    bands <- isTRUE(conf.int) && object$bootstrap > 0
    lo <- min(c(object$atoms$left[is.finite(object$atoms$left)], object$atoms$right, object$fits$lastTime))
    parts <- picture_parts(object, k, fun, bands, FALSE, min(0, lo))
    warn_unconverged(object, sys.call(), "autoplot")
    for (name in setdiff(names(parts), "curves")) {
        for (column in intersect(c("x", "xmin", "xmax"), names(parts[[name]])))
            parts[[name]][[column]] <- restore_time(parts[[name]][[column]], object$time_class)
        parts[[name]]$curve <- interaction(parts[[name]]$group, parts[[name]]$cause)
    }
    colours <- stats::setNames(rep_len(okabe_ito, length(object$causes)), object$causes)
    aes <- ggplot2::aes
    .data <- ggplot2::.data
    p <- ggplot2::ggplot()
    if (bands)
        p <- p + ggplot2::geom_polygon(aes(x = .data$x, y = .data$y, fill = .data$cause, group = .data$curve),
                                       data = parts$band, alpha = 0.15)
    if (boxes && !is.null(parts$boxes))
        p <- p + ggplot2::geom_rect(aes(xmin = .data$xmin, xmax = .data$xmax, ymin = .data$ymin, ymax = .data$ymax,
                                        fill = .data$cause), data = parts$boxes, alpha = 0.25)
    p <- p + ggplot2::geom_path(aes(x = .data$x, y = .data$y, colour = .data$cause, linetype = .data$group,
                                    group = .data$curve), data = parts$line, linewidth = 0.8, na.rm = TRUE) +
        ggplot2::scale_colour_manual(values = colours) + ggplot2::scale_fill_manual(values = colours) +
        ggplot2::labs(x = "time", y = if (fun == "surv") "1 - cumulative incidence" else "cumulative incidence")
    if (!object$grouped)
        p <- p + ggplot2::guides(linetype = "none")
    if (bands && object$grouped)
        p <- p + ggplot2::facet_wrap(ggplot2::vars(.data$group))
    p
}
