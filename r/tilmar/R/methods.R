# Methods of the estimate, class "tilmar_cif": a list with
#   atoms   one row per atom with mass: group, cause, left, right, mass, cif
#           (the cause's cumulative incidence at right) and lower, upper (the
#           bands at right; NA without a bootstrap)
#   fits    one row per group: logLik, gap (the certificate: the maximum is at
#           most logLik + gap), iterations, support, outcome, records, weight,
#           classes, grid, massAfterLastTime
#           and, with bands, interval (the method used: "closed-form" or
#           "subsampling" for "adaptive"), rate (the rate of the rescaling,
#           estimated for subsampling), m (records per replicate) and leftOut
#           (replicates whose solve did not converge, not used)
#   causes, groups (names), grouped, call, formula, tol, max_iter, bootstrap
#   (B, 0 without bands), level, interval, m (as asked for: NULL for the
#   default), seed, threads, and rows (the columns the core took, kept with
#   bands so that summary() can draw the same replicates at other times)

print.tilmar_cif <- function(x, digits = getOption("digits"), max_atoms = 20L, ...)
{
    cat("Cumulative incidence: nonparametric maximum-likelihood estimate\n")
    cat("Call: ", paste(deparse(x$call, width.cutoff = 500L), collapse = " "), "\n", sep = "")
    for (g in seq_along(x$groups)) {
        f <- x$fits[g, ]
        cat("\n")
        if (x$grouped)
            cat("Group ", x$groups[g], ": ", sep = "")
        cat(format(f$records, big.mark = ","), " rows",
            if (f$weight != f$records) paste0(" of total weight ", format(f$weight, digits = digits)),
            ", ", format(f$grid, big.mark = ","), " distinct times\n", sep = "")
        for (k in x$causes) {
            a <- x$atoms[as.integer(x$atoms$group) == g & x$atoms$cause == k, , drop = FALSE]
            cat("  cause ", k, ": ", nrow(a), if (nrow(a) == 1L) " atom" else " atoms",
                ", total mass ", format(sum(a$mass), digits = digits), "\n", sep = "")
            if (nrow(a) == 0L)
                next
            shown <- utils::head(a, max_atoms)
            table <- data.frame(left = shown$left, right = shown$right,
                                mass = signif(shown$mass, digits), cif = signif(shown$cif, digits))
            if (!all(is.na(shown$lower))) {
                table$lower <- signif(shown$lower, digits)
                table$upper <- signif(shown$upper, digits)
            }
            text <- utils::capture.output(print(table, row.names = FALSE))
            cat(paste0("    ", text, "\n"), sep = "")
            if (nrow(a) > max_atoms)
                cat("    ... and ", nrow(a) - max_atoms, " more (as.data.frame() has them all)\n", sep = "")
        }
        if (f$massAfterLastTime > 0)
            cat("  no event by the last time: mass ", format(f$massAfterLastTime, digits = digits), "\n", sep = "")
        cat("  log-likelihood ", format(f$logLik, digits = 15), ", certified gap ",
            format(f$gap, digits = 3), " (", f$outcome, ", ", f$iterations,
            if (f$iterations == 1L) " iteration)\n" else " iterations)\n", sep = "")
        if (x$bootstrap > 0)
            cat("  bands: ", group_bands(f, x$bootstrap), "\n", sep = "")
    }
    if (x$bootstrap > 0)
        cat("\n", bands_line(x$level, x$interval, x$bootstrap, x$seed), "\n", sep = "")
    invisible(x)
}

# The method a group's bands used and at which rate.
group_bands <- function(f, bootstrap)
{
    if (f$interval == "closed-form")
        return("closed form (Aalen-Johansen), rate 1/2")
    paste0(f$interval, ", rate ", format(f$rate, digits = 3), ", ", format(f$m, big.mark = ","), " of ",
           format(f$records, big.mark = ","), " rows per replicate, ", f$leftOut, " of ", bootstrap,
           " replicates left out (not converged)")
}

bands_line <- function(level, interval, bootstrap, seed)
{
    paste0("Bands: pointwise ", format(100 * level), "%, ",
           switch(interval,
                  "adaptive" = "adaptive (closed form on exact times, else subsampling at the rate the data show)",
                  "closed-form" = "closed form (Aalen-Johansen)",
                  "subsampling" = "subsampling at the rate the data show",
                  "n-out-of-n" = "n out of n bootstrap (basic)",
                  "m-out-of-n" = "m out of n bootstrap (rescaled at the cube-root rate)"),
           ", ", bootstrap, if (bootstrap == 1L) " replicate" else " replicates",
           ", seed ", format(seed, scientific = FALSE))
}

as.data.frame.tilmar_cif <- function(x, row.names = NULL, optional = FALSE, ...)
{
    out <- x$atoms
    row.names(out) <- row.names
    out
}

# The cumulative incidence of every group and cause at `times`: cif_low the
# mass of the atoms whose right end is at most t, cif_high that with the mass
# of an atom (left, right] that holds t inside (the estimate leaves open where
# in (left, right] an atom's mass lies, so any value between the two fits the
# data as well), and the bands' values at the right ends.
cif_at <- function(object, times)
{
    times <- as.double(times)
    parts <- list()
    for (g in seq_along(object$groups)) {
        for (k in object$causes) {
            a <- object$atoms[as.integer(object$atoms$group) == g & object$atoms$cause == k, , drop = FALSE]
            i <- findInterval(times, a$right) + 1L
            i[is.na(times)] <- NA
            step <- function(v) c(0, v)[i]
            low <- step(a$cif)
            inside <- vapply(times, function(t) if (is.na(t)) NA_real_ else sum(a$mass[a$left < t & t < a$right]),
                             numeric(1))
            parts[[length(parts) + 1L]] <- data.frame(
                group = factor(object$groups[g], levels = object$groups),
                cause = factor(k, levels = object$causes), time = times,
                cif_low = low, cif_high = low + inside, lower = step(a$lower), upper = step(a$upper))
        }
    }
    out <- do.call(rbind, parts)
    row.names(out) <- NULL
    out
}

# With bands, the intervals at `times` are the bootstrap's at those times:
# the replicates are drawn again (the same ones: the seed fixes them) and
# each gives its cumulative incidence at every time, so that a time between
# two atoms has an interval of its own, not the earlier atom's, and a time
# inside an atom an interval that covers the whole range of the estimate there.
summary.tilmar_cif <- function(object, times, ...)
{
    if (missing(times))
        times <- sort(unique(object$atoms$right))
    if (!is.numeric(times))
        stop(tilmar_condition(sprintf("times is %s; summary takes the times as numbers", class(times)[1L]),
                              sys.call(), "tilmar_input_error"))
    out <- cif_at(object, times)
    if (object$bootstrap > 0) {
        if (is.null(object$rows))
            stop(tilmar_condition("the estimate has lost its rows (object$rows), which summary needs to give the bands at other times",
                                  sys.call(), "tilmar_input_error"))
        given <- !is.na(times)
        settings <- list(replicates = object$bootstrap, level = object$level, method = object$interval,
                         m = if (is.null(object$m)) 0 else as.double(object$m), seed = object$seed,
                         threads = object$threads)
        bands <- run_estimate(object$rows, object$tol, object$max_iter, settings, as.double(times[given]),
                              sys.call())$bands$atTimes
        at <- rep(given, length(object$groups) * length(object$causes))
        out$cif_high[at] <- bands$cif_high
        out$lower[at] <- bands$lower
        out$upper[at] <- bands$upper
        out$lower[!at] <- NA
        out$upper[!at] <- NA
    } else {
        out$lower <- NULL
        out$upper <- NULL
    }
    if (!object$grouped)
        out$group <- NULL
    structure(out, class = c("summary.tilmar_cif", "data.frame"), fits = object$fits,
              grouped = object$grouped, level = object$level, bootstrap = object$bootstrap,
              interval = object$interval, seed = object$seed)
}

print.summary.tilmar_cif <- function(x, digits = getOption("digits"), ...)
{
    fits <- attr(x, "fits")
    cat("Cumulative incidence at the given times\n")
    if (attr(x, "bootstrap") > 0)
        cat(bands_line(attr(x, "level"), attr(x, "interval"), attr(x, "bootstrap"), attr(x, "seed")), "\n", sep = "")
    table <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
    for (column in intersect(c("cif_low", "cif_high", "lower", "upper"), names(table)))
        table[[column]] <- signif(table[[column]], digits)
    print(table, row.names = FALSE)
    cat("log-likelihood ", format(sum(fits$logLik), digits = 15), ", certified gap ",
        format(sum(fits$gap), digits = 3), "\n", sep = "")
    invisible(x)
}

# A matrix: one row per time, one column per cause (per group and cause,
# "group:cause", when there are groups), the low end of the estimate's range
# at each time; with interval = TRUE the data frame of summary(), with both
# ends of the range and, with bands, the interval.
predict.tilmar_cif <- function(object, times, interval = FALSE, ...)
{
    if (missing(times) || !is.numeric(times))
        stop(tilmar_condition("predict takes the times at which to give the cumulative incidence as numbers: predict(fit, times = c(10, 20))",
                              sys.call(), "tilmar_input_error"))
    if (isTRUE(interval)) {
        out <- summary(object, times)
        attributes(out)[c("fits", "grouped", "level", "bootstrap", "interval", "seed")] <- NULL
        class(out) <- "data.frame"
        return(out)
    }
    v <- cif_at(object, times)
    columns <- if (object$grouped) paste(v$group, v$cause, sep = ":") else as.character(v$cause)
    columns <- factor(columns, levels = unique(columns))
    out <- matrix(v$cif_low, nrow = length(times), dimnames = list(format(times), levels(columns)))
    out
}

logLik.tilmar_cif <- function(object, ...)
{
    structure(sum(object$fits$logLik), df = nrow(object$atoms), nobs = sum(object$fits$records),
              class = "logLik")
}

nobs.tilmar_cif <- function(object, ...) sum(object$fits$records)
