# Methods of the estimate, class "tilmar_cif": a list with
#   atoms   one row per atom with mass, group by group, cause by cause, in
#           time order: group, cause, left, right, mass, cif (the cause's
#           cumulative incidence at right) and lower, upper (the bands at
#           right; NA without a bootstrap); times as numbers
#   fits    one row per group: logLik, gap (the certificate: the maximum is at
#           most logLik + gap), iterations, support, outcome, records, weight,
#           classes, grid, massAfterLastTime, lastTime (the last observed
#           time), censored (the weight of the rows without event), times
#           (the distinct finite times of its rows)
#           and, with bands, interval (the method used: "closed-form" or
#           "subsampling" for "adaptive"), rate (the rate of the rescaling,
#           estimated for subsampling), m (records per replicate) and leftOut
#           (replicates whose solve did not converge, not used)
#   events  the weight of the events, groups by causes
#   causes, groups (names), grouped, strata (the grouping variables), call,
#   formula, tol, max_iter, bootstrap (B, 0 without bands), level, interval, m
#   (as asked for: NULL for the default), seed, threads, time_class (NULL for
#   numbers, else how the times were given: Date, POSIXct, difftime),
#   dropped (rows na.action left out) and rows (the columns the core took,
#   kept with bands so that summary() can draw the same replicates at other
#   times)
# Every method takes time in proportion to the atoms and the times asked
# for: curves are found by position in the atoms, never by a scan per group.

# A warning when a group's solve ended before its certified gap met the
# tolerance, at the fit and in every method that uses its values.
warn_unconverged <- function(object, call, what)
{
    bad <- which(object$fits$outcome != "converged")
    if (!length(bad))
        return(invisible())
    f <- object$fits[bad[1L], ]
    where <- if (object$grouped) paste0(" in group ", object$groups[bad[1L]],
                                        if (length(bad) > 1L) paste0(" (and ", length(bad) - 1L, " more)")) else ""
    warning(simpleWarning(sprintf("%s: the estimate did not converge%s (%s after %d iterations, certified gap %s): its values are not the maximum-likelihood estimate; fit again with a larger max_iter",
                                  what, where, f$outcome, f$iterations, format(f$gap, digits = 3)), call))
}

# The curve (group, cause) of each atom, 1..G*K group by group, and where
# each curve's atoms start in the atoms (0-based) and how many there are.
curves_of <- function(object)
{
    K <- length(object$causes)
    curve <- (as.integer(object$atoms$group) - 1L) * K + as.integer(object$atoms$cause)
    count <- tabulate(curve, length(object$groups) * K)
    list(curve = curve, count = count, before = c(0L, cumsum(count))[seq_along(count)])
}

# For each query (curve, value), the index in the atoms of the curve's last
# atom whose `values` is at most the query's (below it when `strict`), 0
# when there is none. The atoms are in curve order, `values` ascending in
# each curve; one sort of atoms and queries together.
last_atom_below <- function(curves, values, query_curve, query_value, strict = FALSE)
{
    A <- length(values)
    Q <- length(query_value)
    if (Q == 0L)
        return(integer(0))
    q <- ifelse(is.na(query_value), -Inf, query_value)
    type <- c(rep(if (strict) 1L else 0L, A), rep(if (strict) 0L else 1L, Q))
    o <- order(c(curves$curve, query_curve), c(values, q), type, method = "radix")
    atoms_so_far <- cumsum(o <= A)
    position <- integer(A + Q)
    position[o] <- seq_along(o)
    found <- atoms_so_far[position[A + seq_len(Q)]]
    ifelse(found > curves$before[query_curve], found, 0L)
}

print.tilmar_cif <- function(x, digits = getOption("digits"), max_atoms = 20L, max_groups = 10L, ...)
{
    cat("Cumulative incidence: nonparametric maximum-likelihood estimate\n")
    cat("Call: ", paste(deparse(x$call, width.cutoff = 500L), collapse = " "), "\n", sep = "")
    if (isTRUE(x$dropped > 0))
        cat(format(x$dropped, big.mark = ","), if (x$dropped == 1L) " row" else " rows",
            " left out for missing values (na.action)\n", sep = "")
    curves <- curves_of(x)
    K <- length(x$causes)
    cause_label <- if (all(x$causes == as.character(seq_len(K)))) paste("cause", x$causes) else x$causes
    number <- function(v) format(v, digits = digits, big.mark = ",")
    shown_groups <- seq_len(min(length(x$groups), max_groups))
    for (g in shown_groups) {
        f <- x$fits[g, ]
        events <- x$events[g, ]
        cat("\n")
        if (x$grouped)
            cat("Group ", x$groups[g], ": ", sep = "")
        cat(if (f$weight == f$records) paste(number(f$records), "subjects")
            else paste0(number(f$records), " rows of total weight ", number(f$weight)),
            ": ", number(sum(events)), if (sum(events) == 1) " event" else " events",
            if (K > 1L) paste0(" (", paste(cause_label, number(events), sep = " ", collapse = ", "), ")"),
            ", ", number(f$censored), " censored; ", number(f$times), " distinct times, the last ",
            format(restore_time(f$lastTime, x$time_class), digits = digits), "\n", sep = "")
        for (k in seq_len(K)) {
            c <- (g - 1L) * K + k
            n <- curves$count[c]
            rows <- curves$before[c] + seq_len(n)
            a <- x$atoms[rows, , drop = FALSE]
            cat("  ", cause_label[k], ": ", n, if (n == 1L) " atom" else " atoms",
                ", total mass ", format(sum(a$mass), digits = digits), "\n", sep = "")
            if (n == 0L)
                next
            shown <- a[seq_len(min(n, max_atoms)), , drop = FALSE]
            table <- data.frame(left = restore_time(shown$left, x$time_class),
                                right = restore_time(shown$right, x$time_class),
                                mass = signif(shown$mass, digits), cif = signif(shown$cif, digits))
            if (!all(is.na(shown$lower))) {
                table$lower <- signif(shown$lower, digits)
                table$upper <- signif(shown$upper, digits)
            }
            text <- utils::capture.output(print(table, row.names = FALSE))
            cat(paste0("    ", text, "\n"), sep = "")
            if (n > max_atoms)
                cat("    ... and ", n - max_atoms, " more (as.data.frame() has them all)\n", sep = "")
        }
        if (f$massAfterLastTime > 0)
            cat("  no event by the last time: mass ", format(f$massAfterLastTime, digits = digits), "\n", sep = "")
        cat("  log-likelihood ", format(f$logLik, digits = 15), ", certified gap ",
            format(f$gap, digits = 3), " (", f$outcome, ", ", f$iterations,
            if (f$iterations == 1L) " iteration)\n" else " iterations)\n", sep = "")
        if (x$bootstrap > 0)
            cat("  bands: ", group_bands(f, x$bootstrap), "\n", sep = "")
    }
    hidden <- length(x$groups) - length(shown_groups)
    if (hidden > 0L)
        cat("\n... and ", format(hidden, big.mark = ","), " more groups (print(fit, max_groups = ), glance(fit) or as.data.frame(fit) has them)\n",
            sep = "")
    if (x$bootstrap > 0)
        cat("\n", bands_line(x$level, x$interval, x$bootstrap, x$seed), "\n", sep = "")
    warn_unconverged(x, sys.call(), "print")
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
    out$left <- restore_time(out$left, x$time_class)
    out$right <- restore_time(out$right, x$time_class)
    row.names(out) <- row.names
    out
}

# The cumulative incidence of every group and cause at `times` (numbers),
# group by group, cause by cause, time by time: cif the mass of the atoms
# whose right end is at most t, cif_high that with the mass of an atom
# (left, right] that holds t inside (the estimate leaves open where in
# (left, right] an atom's mass lies, so any value between the two fits the
# data as well), with the bands' values at the right ends likewise. NA after
# the group's last observed time unless `extend`.
cif_at <- function(object, times, extend)
{
    G <- length(object$groups)
    K <- length(object$causes)
    Tn <- length(times)
    query_curve <- rep(seq_len(G * K), each = Tn)
    query_time <- rep(times, G * K)
    curves <- curves_of(object)
    below <- last_atom_below(curves, object$atoms$right, query_curve, query_time)
    at <- below + 1L
    # The curve's next atom, when t lies inside it.
    following <- ifelse(below == 0L, curves$before[query_curve] + 1L, below + 1L)
    inside <- following <= curves$before[query_curve] + curves$count[query_curve]
    inside[inside] <- object$atoms$left[following[inside]] < query_time[inside]
    inside[is.na(inside)] <- FALSE
    group <- (query_curve - 1L) %/% K + 1L
    unknown <- is.na(query_time)
    if (!extend)
        unknown <- unknown | query_time > object$fits$lastTime[group]
    at[unknown] <- NA
    step <- function(v) c(0, v)[at]
    data.frame(group = factor(object$groups[group], levels = object$groups),
               cause = factor(object$causes[(query_curve - 1L) %% K + 1L], levels = object$causes),
               time = restore_time(query_time, object$time_class),
               cif = step(object$atoms$cif),
               cif_high = step(object$atoms$cif) + ifelse(inside, object$atoms$mass[pmax(following, 1L)], 0),
               lower = step(object$atoms$lower), upper = step(object$atoms$upper))
}

# Without times, each group and cause at the right ends of its own atoms.
# With bands, the intervals at `times` are the bootstrap's at those times:
# the replicates are drawn again (the same ones: the seed fixes them) and
# each gives its cumulative incidence at every time, so that a time between
# two atoms has an interval of its own, not the earlier atom's, and a time
# inside an atom an interval that covers the whole range of the estimate
# there, from cif (the low end) to cif_high.
summary.tilmar_cif <- function(object, times, extend = FALSE, ...)
{
    call <- sys.call()
    if (missing(times)) {
        a <- object$atoms
        out <- data.frame(group = a$group, cause = a$cause, time = restore_time(a$right, object$time_class),
                          cif = a$cif, cif_high = a$cif, lower = a$lower, upper = a$upper)
        if (object$bootstrap == 0) {
            out$lower <- NULL
            out$upper <- NULL
        }
    } else {
        times <- times_in_fit(times, object$time_class, "times", call)
        out <- cif_at(object, times, extend)
        known <- !is.na(out$cif)
        if (object$bootstrap > 0 && any(known)) {
            if (is.null(object$rows))
                stop(tilmar_condition("the estimate has lost its rows (object$rows), which summary needs to give the bands at other times",
                                      call, "tilmar_input_error"))
            given <- !is.na(times)
            settings <- list(replicates = object$bootstrap, level = object$level, method = object$interval,
                             m = if (is.null(object$m)) 0 else as.double(object$m), seed = object$seed,
                             threads = object$threads)
            bands <- run_estimate(object$rows, object$tol, object$max_iter, settings, as.double(times[given]),
                                  call)$bands$atTimes
            at <- rep(given, length(object$groups) * length(object$causes))
            out$cif_high[at & known] <- bands$cif_high[known[at]]
            out$lower[at] <- bands$lower
            out$upper[at] <- bands$upper
            out$lower[!known] <- NA
            out$upper[!known] <- NA
        } else if (object$bootstrap == 0) {
            out$lower <- NULL
            out$upper <- NULL
        }
    }
    if (!object$grouped)
        out$group <- NULL
    row.names(out) <- NULL
    warn_unconverged(object, call, "summary")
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
    for (column in intersect(c("cif", "cif_high", "lower", "upper"), names(table)))
        table[[column]] <- signif(table[[column]], digits)
    if (nrow(table))
        print(table, row.names = FALSE)
    else
        cat("(no times)\n")
    if (anyNA(table$cif))
        cat("NA: after the last observed time (summary(fit, times, extend = TRUE) carries the last value on)\n")
    cat("log-likelihood ", format(sum(fits$logLik), digits = 15), ", certified gap ",
        format(sum(fits$gap), digits = 3), "\n", sep = "")
    invisible(x)
}

# A matrix: one row per time, one column per cause (per group and cause,
# "group:cause", when there are groups); NA after a group's last observed
# time unless `extend`.
# With interval = TRUE, the data frame of summary() instead: both ends of the
# estimate's range (cif, cif_high) and, with bands, the interval.
predict.tilmar_cif <- function(object, times, extend = FALSE, interval = FALSE, ...)
{
    call <- sys.call()
    if (missing(times))
        stop(tilmar_condition("predict takes the times at which to give the cumulative incidence: predict(fit, times = c(10, 20))",
                              call, "tilmar_input_error"))
    if (isTRUE(interval)) {
        out <- summary(object, times, extend = extend)
        attributes(out)[c("fits", "grouped", "level", "bootstrap", "interval", "seed")] <- NULL
        class(out) <- "data.frame"
        return(out)
    }
    given <- times
    times <- times_in_fit(times, object$time_class, "times", call)
    v <- cif_at(object, times, extend)
    columns <- if (object$grouped) paste(v$group, v$cause, sep = ":") else as.character(v$cause)
    warn_unconverged(object, call, "predict")
    matrix(v$cif, nrow = length(times), dimnames = list(format(given), unique(columns)))
}

# The p-quantile of each group's and cause's curve: the first time at which
# the curve reaches p, which is the right end of the atom (left, right] where
# it does (the data place the quantile somewhere in that atom); NA when the
# cause's incidence never reaches p. With bands, lower and upper are the
# first times at which the band's upper and lower curves reach p.
quantile.tilmar_cif <- function(x, probs = c(0.25, 0.5, 0.75), ...)
{
    call <- sys.call()
    if (!is.numeric(probs) || anyNA(probs) || any(probs < 0 | probs > 1))
        stop(tilmar_condition(sprintf("probs is %s; probs are numbers from 0 to 1", shown(probs)), call,
                              "tilmar_input_error"))
    G <- length(x$groups)
    K <- length(x$causes)
    P <- length(probs)
    curves <- curves_of(x)
    query_curve <- rep(seq_len(G * K), each = P)
    p <- rep(probs, G * K) - 1e-12
    first_reaching <- function(values) {
        i <- last_atom_below(curves, values, query_curve, p, strict = TRUE)
        i <- ifelse(i == 0L, curves$before[query_curve], i) + 1L
        i[i > curves$before[query_curve] + curves$count[query_curve]] <- NA
        i
    }
    a <- x$atoms
    at <- first_reaching(a$cif)
    out <- data.frame(group = factor(x$groups[(query_curve - 1L) %/% K + 1L], levels = x$groups),
                      cause = factor(x$causes[(query_curve - 1L) %% K + 1L], levels = x$causes),
                      prob = rep(probs, G * K),
                      quantile = restore_time(a$right[at], x$time_class),
                      atom_left = restore_time(a$left[at], x$time_class))
    if (x$bootstrap > 0) {
        # The upper curve is not monotone where a replicate's spread is; the
        # first time each reaches p is read from its running maximum.
        running <- function(v) stats::ave(v, curves$curve, FUN = cummax)
        out$lower <- restore_time(a$right[first_reaching(running(a$upper))], x$time_class)
        out$upper <- restore_time(a$right[first_reaching(running(a$lower))], x$time_class)
    }
    if (!x$grouped)
        out$group <- NULL
    warn_unconverged(x, call, "quantile")
    out
}

logLik.tilmar_cif <- function(object, ...)
{
    structure(sum(object$fits$logLik), df = nrow(object$atoms), nobs = sum(object$fits$records),
              class = "logLik")
}

nobs.tilmar_cif <- function(object, ...) sum(object$fits$records)

# broom's verbs (registered when broom's generics are installed): the atoms
# with the estimate and its band, and one row per group of the fit's numbers.
tidy.tilmar_cif <- function(x, ...)
{
    a <- as.data.frame(x)
    out <- data.frame(group = a$group, cause = a$cause, left = a$left, right = a$right, mass = a$mass,
                      estimate = a$cif, conf.low = a$lower, conf.high = a$upper)
    if (!x$grouped)
        out$group <- NULL
    out
}

glance.tilmar_cif <- function(x, ...)
{
    f <- x$fits
    out <- data.frame(group = f$group, nobs = f$records, weight = f$weight, events = rowSums(x$events),
                      censored = f$censored, last.time = restore_time(f$lastTime, x$time_class),
                      logLik = f$logLik, certified.gap = f$gap, iterations = f$iterations,
                      outcome = f$outcome, converged = f$outcome == "converged")
    if (!x$grouped)
        out$group <- NULL
    out
}
