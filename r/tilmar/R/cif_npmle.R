#' The certified nonparametric maximum-likelihood estimate of the cumulative
#' incidence functions: see man/cif_npmle.Rd.
cif_npmle <- function(formula, data, cause, weights, subset, na.action, censor, tol = 1e-10, max_iter = 1000,
                      bootstrap = 0, level = 0.95,
                      interval = c("adaptive", "closed-form", "subsampling", "n-out-of-n", "m-out-of-n"),
                      m = NULL, seed = NULL, threads = NULL, scheme = NULL)
{
    call <- match.call()
    bootstrap_given <- !missing(bootstrap)
    interval_given <- !missing(interval)
    tol <- check_number(tol, "tol", lower = 0,
                        what = "the certified gap asked for, relative to max(total weight, |log-likelihood|): a number >= 0 (0: as far as double precision goes)")
    max_iter <- check_count(max_iter, "max_iter", lower = 1, what = "the most Newton iterations: a whole number >= 1")
    bootstrap <- check_count(bootstrap, "bootstrap", lower = 0,
                             what = "the number of bootstrap samples for the bands: a whole number >= 0 (0: no bands)")
    level <- check_number(level, "level", lower = 0, upper = 1, open = TRUE,
                          what = "the coverage of the bands: a number between 0 and 1, such as 0.95")
    # An interval asked for by name gives bands with 200 replicates unless
    # bootstrap says how many; scheme is the earlier name of two of them.
    methods <- eval(formals(cif_npmle)$interval)
    asked <- interval_given || !is.null(scheme) || !is.null(m)
    if (!is.null(scheme)) {
        if (!is.character(scheme) || length(scheme) != 1L || is.na(scheme) || !(scheme %in% c("m", "n")))
            input_error(sprintf("scheme is %s; scheme = \"m\" is interval = \"m-out-of-n\", scheme = \"n\" is interval = \"n-out-of-n\"",
                                shown(scheme)), call)
        if (!interval_given)
            interval <- if (scheme == "m") "m-out-of-n" else "n-out-of-n"
    }
    if (identical(interval, methods))
        interval <- if (is.null(m)) "adaptive" else "m-out-of-n"
    if (!is.character(interval) || length(interval) != 1L || is.na(interval) || !(interval %in% methods))
        input_error(sprintf("interval is %s; the interval is one of %s", shown(interval),
                            paste0("\"", methods, "\"", collapse = ", ")), call)
    if (!is.null(m)) {
        if (interval != "m-out-of-n")
            input_error(sprintf("m is %s with interval \"%s\"; m gives the records per replicate of interval \"m-out-of-n\": drop m, or give interval = \"m-out-of-n\"",
                                shown(m), interval), call)
        m <- check_count(m, "m", lower = 1,
                         what = "the records per bootstrap replicate: a whole number from 1 to the group's records, or NULL for round(n^0.7)")
    }
    if (asked && !bootstrap_given)
        bootstrap <- 200L
    seed <- check_seed(seed)
    threads <- check_threads(threads)

    rows <- observation_frame(call, formula, missing(data), if (!missing(data)) data, parent.frame())

    # Bands at the atoms; the columns are kept in the object so that
    # summary() can draw the same replicates again at other times.
    settings <- NULL
    if (bootstrap > 0)
        settings <- list(replicates = bootstrap, level = level, method = interval,
                         m = if (is.null(m)) 0 else as.double(m), seed = seed, threads = threads,
                         times = numeric(0))
    out <- run_estimate(rows, tol, max_iter, settings, NULL, call)

    groups <- if (is.null(rows$group)) "all" else rows$group_names
    a <- out$atoms
    atoms <- data.frame(group = factor(groups[a$group], levels = groups),
                        cause = factor(rows$cause_names[a$cause], levels = rows$cause_names),
                        left = a$left, right = a$right, mass = a$mass, cif = a$cif,
                        lower = a$lower, upper = a$upper)
    fits <- data.frame(group = factor(groups, levels = groups), out$fits)
    counts <- row_counts(rows, length(groups))
    fits$censored <- counts$censored
    fits$times <- counts$times
    if (bootstrap > 0) {
        fits$interval <- out$bands$method
        fits$rate <- out$bands$rate
        fits$m <- out$bands$m
        fits$leftOut <- out$bands$leftOut
    }
    fit <- structure(list(atoms = atoms, fits = fits, events = counts$events, causes = rows$cause_names,
                          groups = groups, grouped = !is.null(rows$group), strata = rows$strata, call = call,
                          formula = formula, tol = tol, max_iter = max_iter, bootstrap = bootstrap, level = level,
                          interval = if (bootstrap > 0) interval, m = if (bootstrap > 0) m,
                          seed = if (bootstrap > 0) out$bands$seed, threads = threads,
                          time_class = rows$time_class, dropped = rows$dropped,
                          rows = if (bootstrap > 0) rows, summary_json = out$summaryJson),
                     class = "tilmar_cif")
    warn_unconverged(fit, call, "cif_npmle")
    fit
}

# Per group, the weight of the events of each cause (a matrix, groups by
# causes) and of the rows without event, among the rows the core uses (of
# positive weight, with an endpoint).
row_counts <- function(rows, G)
{
    K <- length(rows$cause_names)
    w <- if (is.null(rows$weight)) rep(1, length(rows$left)) else rows$weight
    g <- if (is.null(rows$group)) rep(1L, length(rows$left)) else rows$group
    has_left <- !is.na(rows$left) & rows$left > -Inf
    has_right <- !is.na(rows$right) & rows$right < Inf
    used <- !is.na(w) & w > 0 & (has_left | has_right)
    event <- used & has_right & !is.na(rows$cause) & rows$cause >= 1L & rows$cause <= K
    events <- matrix(0, G, K, dimnames = list(NULL, rows$cause_names))
    key <- (rows$cause[event] - 1L) * G + g[event]
    s <- rowsum(w[event], key)
    events[as.integer(rownames(s))] <- s
    censored <- numeric(G)
    free <- used & !has_right
    s <- rowsum(w[free], g[free])
    censored[as.integer(rownames(s))] <- s
    # The distinct finite times of each group's rows (the grid of the core
    # has more: an exact time t is the atom (t-, t]).
    t <- c(rows$left[used & has_left], rows$right[used & has_right])
    tg <- c(g[used & has_left], g[used & has_right])
    o <- order(tg, t, method = "radix")
    tg <- tg[o]
    t <- t[o]
    n <- length(t)
    first <- c(n > 0, tg[-1L] != tg[-n] | t[-1L] != t[-n])[seq_len(n)]
    times <- tabulate(tg[first], G)
    list(events = events, censored = censored, times = times)
}

# The core's estimate of the columns `rows` (observation_frame), with bands
# when `settings` is the bootstrap's list; `times` (finite or not, no NA)
# adds the bands there.
run_estimate <- function(rows, tol, max_iter, settings, times, call)
{
    if (!is.null(settings) && !is.null(times))
        settings$times <- as.double(times)
    out <- .Call(tilmar_estimate, rows$left, rows$right, rows$cause, rows$weight, rows$group,
                 rows$cause_names, rows$group_names, rows$row_number, rows$columns, tol, max_iter, settings)
    if (!is.null(out$error))
        input_error(out$error, call)
    out
}

check_seed <- function(seed)
{
    if (is.null(seed))
        return(NA_real_)
    ok <- is.numeric(seed) && length(seed) == 1L && !is.na(seed) && is.finite(seed) && seed == round(seed) &&
        seed >= 0 && seed <= 2^53
    if (!ok)
        input_error(sprintf("seed is %s; seed is the seed of the replicates: a whole number from 0 to 2^53, or NULL for the fixed default",
                            shown(seed)), sys.call(-1L))
    as.double(seed)
}

check_threads <- function(threads)
{
    if (is.null(threads))
        return(0L)
    ok <- is.numeric(threads) && length(threads) == 1L && !is.na(threads) && is.finite(threads) &&
        threads == round(threads) && threads >= 1 && threads <= .Machine$integer.max
    if (!ok)
        input_error(sprintf("threads is %s; threads is the number of threads: a whole number >= 1, or NULL for the machine's cores",
                            shown(threads)), sys.call(-1L))
    as.integer(threads)
}

# The columns the core takes, from the formula, data, cause, censor,
# weights, subset and na.action of the call: left and right as doubles (NA
# or -Inf for an absent left end, NA or Inf for an absent right end), cause
# as integer codes 1..K (NA for no event) with the causes' names, weight
# (NULL: each row once), group codes 1..G with the names (NULL: one sample),
# the data frame row of each row (NULL: 1..n), the columns' names in
# messages, the class of the times (NULL for plain numbers) and the number
# of rows na.action dropped. Every argument is evaluated in `data`, then in
# the formula's environment, so a missing column is R's own error.
observation_frame <- function(call, formula, no_data, data, caller)
{
    if (missing(formula) || !inherits(formula, "formula") || length(formula) != 3L)
        input_error(paste0("formula is ", if (missing(formula)) "missing"
                                          else if (inherits(formula, "formula")) shown_expr(formula)
                                          else shown(formula),
                           "; write Surv(left, right, type = \"interval2\") ~ 1, or ~ group for one estimate per group"), call)
    env <- environment(formula)
    if (is.null(env))
        env <- caller
    lhs <- formula[[2L]]
    rhs <- formula[[3L]]
    if (!no_data && !is.list(data))
        input_error(sprintf("data is %s; data is a data frame holding the variables of the call", class(data)[1L]), call)
    rows_of_data <- if (no_data) NA_integer_ else if (is.data.frame(data)) nrow(data) else NROW(data[[1L]])
    value <- function(e)
        tryCatch(eval(e, if (no_data) env else data, env),
                 error = function(err) input_error(conditionMessage(err), call))
    given <- function(name) name %in% names(call)
    censor <- NULL
    if (given("censor")) {
        censor <- eval(call$censor, caller)
        if (length(censor) != 1L || !(is.atomic(censor)))
            input_error(sprintf("censor is %s; censor is the one value that marks a censored row, such as censor = 0 or censor = \"censored\"",
                                shown(censor)), call)
    }

    if ("." %in% all.names(rhs) && no_data)
        input_error("the right side of the formula has ., which stands for the other columns of data, and no data were given; name the grouping variables, such as ~ arm", call)
    columns <- c("left", "right", "cause", "weights")
    form <- survival_form(lhs, env, call)
    if (form$kind == "right" && given("cause"))
        input_error(sprintf("cause is given with %s, whose status gives the causes already; drop cause =, or write Surv(left, right, type = \"interval2\") with cause =",
                            shown_expr(lhs)), call)
    missing_row <- NULL
    time_class <- NULL
    if (form$kind == "interval") {
        columns[1:2] <- c(short_name(form$left, "left"), short_name(form$right, "right"))
        lv <- value(form$left)
        rv <- value(form$right)
        time_class <- time_class_of(lv, rv)
        left <- as_time(lv, columns[1], time_class, call)
        right <- as_time(rv, columns[2], time_class, call)
    } else if (form$kind == "right") {
        columns[1:2] <- short_name(form$time, "time")
        tv <- value(form$time)
        time_class <- time_class_of(tv, NULL)
        time <- as_time(tv, columns[1], time_class, call)
        status <- value(form$status)
        columns[3] <- short_name(form$status, "status")
        check_length(status, "the status of Surv", form$status, length(time), call)
        causes <- cause_codes(status, columns[3], censor, TRUE, call)
        censor <- NULL
        missing_row <- is.na(time) | is.na(status)
        left <- time
        right <- ifelse(is.na(causes$codes), NA_real_, time)
    } else {
        y <- value(lhs)
        if (!inherits(y, "Surv"))
            input_error(sprintf("the left side of the formula, %s, is %s, not a Surv object; write Surv(left, right, type = \"interval2\")",
                                shown_expr(lhs), class(y)[1L]), call)
        type <- attr(y, "type")
        if (!(type %in% c("interval", "right", "mright")))
            input_error(sprintf("the left side of the formula, %s, is a Surv object of type \"%s\"; write Surv(left, right, type = \"interval2\"): left NA for an event by right, right NA for event-free up to left, left = right for an exact time; or Surv(time, status) for exact times with right censoring",
                                shown_expr(lhs), type), call)
        if (type == "interval") {
            bad <- which(is.na(y[, 3L]))
            if (length(bad))
                input_error(sprintf("row %d: %s is NA: Surv found its interval backwards (left above right) or without either end; write left <= right, NA for an absent end, and give Surv(left, right, type = \"interval2\") in the formula to have the values shown",
                                    bad[1L], shown_expr(lhs)), call)
            ends <- decode_interval(y)
            left <- ends$left
            right <- ends$right
        } else {
            # Exact times with right censoring: status 0 censored, else the
            # event (of the state of that number for "mright").
            time <- as.double(y[, 1L])
            status <- y[, 2L]
            states <- if (type == "mright") attr(y, "states") else "1"
            columns[1:2] <- columns[3] <- shown_expr(lhs)
            codes <- ifelse(status == 0, NA_integer_, as.integer(status))
            causes <- list(codes = codes, names = states)
            missing_row <- is.na(time) | is.na(status)
            left <- time
            right <- ifelse(is.na(codes), NA_real_, time)
        }
    }
    n <- length(left)
    if (!no_data && n != rows_of_data)
        input_error(sprintf("the left side of the formula has %d values, but data have %d rows", n, rows_of_data), call)

    # The causes: the status of Surv(time, status), else cause = (a column
    # named cause when cause is not given; NULL for one cause).
    found_cause <- FALSE
    if (form$kind == "right" || (form$kind == "object" && attr(y, "type") != "interval")) {
        if (given("cause"))
            input_error(sprintf("cause is given with %s, whose status gives the causes already; drop cause =, or write Surv(left, right, type = \"interval2\") with cause =",
                                shown_expr(lhs)), call)
    } else {
        cause_expr <- call$cause
        if (!given("cause") && !no_data && "cause" %in% names(data)) {
            cause_expr <- quote(cause)
            found_cause <- TRUE
            message("cif_npmle: the causes are the column \"cause\" of data; give cause = to name another column, or cause = NULL for one cause")
        }
        if (!is.null(cause_expr)) {
            columns[3] <- short_name(cause_expr, "cause")
            cv <- value(cause_expr)
            check_length(cv, "cause", cause_expr, n, call)
            causes <- cause_codes(cv, columns[3], censor, FALSE, call)
        } else {
            if (!is.null(censor))
                input_error(sprintf("censor is %s, but no cause is given; censor names the value of cause = (or of the status of Surv(time, status)) that marks a censored row",
                                    shown(censor)), call)
            # One cause, and every row with a right end is an event.
            causes <- list(codes = ifelse(is.na(right) | right == Inf, NA_integer_, 1L), names = "1")
        }
    }

    weight <- NULL
    if (!is.null(call$weights)) {
        columns[4] <- short_name(call$weights, "weights")
        weight <- value(call$weights)
        check_length(weight, "weights", call$weights, n, call)
        if (!is.numeric(weight) || is.factor(weight))
            input_error(sprintf("%s is %s; weights are numbers >= 0, one per row (the number of subjects the row stands for)",
                                columns[4], class(weight)[1L]), call)
        weight <- as.double(weight)
    }

    # The groups: ~ 1, or one or more variables (~ a + b, labelled "a=x, b=y";
    # ~ . for every column of data the call uses otherwise).
    used <- c(all.vars(lhs), all.vars(call$cause), all.vars(call$weights), if (found_cause) "cause")
    if ("." %in% all.names(rhs)) {
        rhs_terms <- terms(stats::as.formula(call("~", rhs), env = env),
                           data = as.data.frame(data)[setdiff(names(data), used)])
    } else {
        rhs_terms <- terms(stats::as.formula(call("~", rhs), env = env))
    }
    labels <- attr(rhs_terms, "term.labels")
    if (attr(rhs_terms, "intercept") != 1L || any(attr(rhs_terms, "order") > 1L))
        input_error(sprintf("the right side of the formula is %s; it takes 1 for one estimate, or grouping variables such as ~ treatment or ~ treatment + sex",
                            shown_expr(rhs)), call)
    variables <- as.list(attr(rhs_terms, "variables"))[-1L]
    strata <- lapply(seq_along(variables), function(i) {
        g <- value(variables[[i]])
        if (NCOL(g) != 1L)
            input_error(sprintf("the grouping variable %s is not one column", labels[i]), call)
        check_length(g, "the grouping variable", variables[[i]], n, call)
        if (is.factor(g)) droplevels(g) else factor(g)
    })
    group_missing <- if (length(strata)) Reduce(`|`, lapply(strata, is.na)) else rep(FALSE, n)

    # subset, then na.action on the rows whose group, or whose time or
    # status in Surv(time, status), is NA (an NA end of an interval is an
    # absent end, not a missing value).
    keep <- rep(TRUE, n)
    if (!is.null(call$subset)) {
        s <- value(call$subset)
        if (is.logical(s)) {
            check_length(s, "subset", call$subset, n, call)
            keep <- !is.na(s) & s
        } else if (is.numeric(s)) {
            keep <- rep(FALSE, n)
            keep[seq_len(n)[s]] <- TRUE
        } else {
            input_error(sprintf("subset is %s; subset is a condition on the rows, such as subset = age > 50, or row numbers",
                                class(s)[1L]), call)
        }
    }
    incomplete <- group_missing | (if (is.null(missing_row)) FALSE else missing_row)
    dropped <- 0L
    if (any(incomplete & keep)) {
        na_action <- if (given("na.action")) eval(call$na.action, caller) else stats::na.omit
        if (is.character(na_action))
            na_action <- get(na_action, mode = "function", envir = caller)
        probe <- data.frame(row = which(keep), value = ifelse(incomplete[keep], NA, 0))
        kept <- tryCatch(na_action(probe), error = function(err) input_error(conditionMessage(err), call))
        dropped <- sum(keep) - nrow(kept)
        keep <- rep(FALSE, n)
        keep[kept$row] <- TRUE
    }

    group <- NULL
    group_names <- NULL
    if (length(strata)) {
        g <- if (length(strata) == 1L) strata[[1L]] else combined_strata(strata, labels)
        bad <- which(keep & is.na(g))
        if (length(bad))
            input_error(sprintf("row %d: the group %s is NA; every row needs a group (na.action = na.omit drops such rows, or give NA a level of its own)",
                                bad[1L], paste(labels, collapse = ", ")), call)
        g <- droplevels(g[keep])
        group <- as.integer(g)
        group_names <- levels(g)
    }
    row_number <- if (all(keep)) NULL else which(keep)
    list(left = left[keep], right = right[keep], cause = causes$codes[keep], cause_names = causes$names,
         weight = if (!is.null(weight)) weight[keep], group = group, group_names = group_names,
         row_number = row_number, columns = columns, time_class = time_class, dropped = dropped,
         strata = labels)
}

# How the left side is read: "interval" (an inline Surv(left, right, type =
# "interval2"), read from its two arguments so that the checks see the values
# as written: Surv itself turns left > right and infinite ends into NA),
# "right" (an inline Surv(time, status), its status read as it is, with the
# codes of censor =) or "object" (evaluated and taken as a Surv object).
survival_form <- function(lhs, env, call)
{
    object <- list(kind = "object")
    if (!is.call(lhs))
        return(object)
    f <- lhs[[1L]]
    is_surv <- identical(f, quote(Surv)) || identical(f, quote(survival::Surv)) ||
        identical(f, call(":::", as.name("survival"), as.name("Surv")))
    if (!is_surv)
        return(object)
    m <- match.call(survival::Surv, lhs)
    type <- m$type
    if (!is.null(type) && !is.character(type))
        type <- eval(type, env)
    if (!is.null(type) && (!is.character(type) || length(type) != 1L))
        input_error(sprintf("the left side of the formula is %s; interval-censored data are written Surv(left, right, type = \"interval2\")",
                            shown_expr(lhs)), call)
    if (is.null(type) || type %in% c("right", "mstate")) {
        status <- if (!is.null(m$event)) m$event else m$time2
        if (!is.null(m$event) && !is.null(m$time2) || is.null(status) || !is.null(m$origin))
            input_error(sprintf("the left side of the formula is %s; write Surv(left, right, type = \"interval2\") for interval-censored data, or Surv(time, status) for exact times with right censoring",
                                shown_expr(lhs)), call)
        return(list(kind = "right", time = m$time, status = status))
    }
    if (type != "interval2")
        return(object) # Surv's own types: evaluated, and refused unless "interval"
    extra <- setdiff(names(m)[-1L], c("time", "time2", "type"))
    if (length(extra) || is.null(m$time) || is.null(m$time2))
        input_error(sprintf("the left side of the formula is %s; Surv(left, right, type = \"interval2\") takes the two ends and nothing else",
                            shown_expr(lhs)), call)
    list(kind = "interval", left = m$time, right = m$time2)
}

# Several grouping variables as one factor, labelled "a=x, b=y", its levels
# in the order of the first variable, then the second, ...
combined_strata <- function(strata, labels)
{
    codes <- lapply(strata, as.integer)
    missing <- Reduce(`|`, lapply(codes, is.na))
    parts <- Map(function(f, name) paste0(name, "=", as.character(f)), strata, labels)
    key <- do.call(paste, c(parts, sep = ", "))
    order_all <- do.call(order, codes)
    order_all <- order_all[!missing[order_all]]
    levels <- unique(key[order_all])
    key[missing] <- NA
    factor(key, levels = levels)
}

# `arg = expr` must give one value per row.
check_length <- function(x, arg, expr, n, call)
{
    if (length(x) == n)
        return(invisible())
    hint <- if (is.character(x) && length(x) == 1L)
                sprintf("a column is named without quotes: write %s = %s", arg, x)
            else sprintf("%s takes one value per row: a column of data, or a vector as long", arg)
    input_error(sprintf("%s = %s gives %d value%s for %d rows; %s", arg, shown_expr(expr), length(x),
                        if (length(x) == 1L) "" else "s", n, hint), call)
}

# The class of the times as the output gives them back (NULL for numbers):
# Date, POSIXct with its time zone, difftime with its units.
time_class_of <- function(a, b)
{
    x <- if (inherits(a, c("Date", "POSIXct", "difftime"))) a else b
    if (inherits(x, "Date"))
        return(list(class = "Date"))
    if (inherits(x, "POSIXct"))
        return(list(class = c("POSIXct", "POSIXt"), tzone = attr(x, "tzone")))
    if (inherits(x, "difftime"))
        return(list(class = "difftime", units = units(x)))
    NULL
}

# Times as the fit was given them (numbers back to dates, ...).
restore_time <- function(x, time_class)
{
    if (is.null(time_class))
        return(x)
    if (identical(time_class$class, "difftime"))
        return(as.difftime(x, units = time_class$units))
    structure(x, class = time_class$class, tzone = time_class$tzone)
}

# Times asked of a fit (predict, summary) as the numbers the fit holds.
times_in_fit <- function(times, time_class, name, call)
{
    if (inherits(times, "difftime"))
        return(as.double(times, units = if (is.null(time_class$units)) units(times) else time_class$units))
    if (inherits(times, c("Date", "POSIXct")) || is.numeric(times))
        return(as.double(times))
    stop(tilmar_condition(sprintf("%s is %s; %s are numbers (or dates when the fit's times are dates)",
                                  name, class(times)[1L], name), call, "tilmar_input_error"))
}

# The time1, time2 and status of a Surv object of type "interval" as left and
# right ends: status 0 event-free up to time1, 1 an event at time1, 2 an
# event by time1, 3 an event in (time1, time2]. Surv marks a backwards
# interval or one without ends with status NA; the caller refuses those.
decode_interval <- function(y)
{
    t1 <- as.double(y[, 1L])
    t2 <- as.double(y[, 2L])
    status <- y[, 3L]
    left <- t1
    right <- t2
    s <- !is.na(status)
    left[s & status == 2] <- NA
    right[s & status == 0] <- NA
    at <- s & (status == 1 | status == 2)
    right[at] <- t1[at]
    list(left = left, right = right)
}

as_time <- function(x, name, time_class, call)
{
    if (inherits(x, "difftime") && !is.null(time_class$units))
        x <- as.double(x, units = time_class$units)
    if (inherits(x, c("Date", "POSIXt", "difftime")))
        x <- as.double(x)
    if (!is.numeric(x) || is.factor(x))
        input_error(sprintf("%s is %s; the times are numbers (or dates), NA for an absent end",
                            name, class(x)[1L]), call)
    x <- as.double(x)
    attributes(x) <- NULL
    x
}

# Integer codes 1..K (NA: no event) and the causes' names: a factor's levels,
# the sorted labels of a character vector, or "1".."K" for integers. The
# value `censor` (NULL: none) marks a row without event. For the status of
# Surv(time, status) (`status` TRUE) a factor's first level is censored and
# a number's 0 unless `censor` says otherwise, and TRUE is an event.
cause_codes <- function(x, name, censor, status, call)
{
    if (is.logical(x) && all(is.na(x)))
        return(list(codes = rep(NA_integer_, length(x)), names = "1"))
    if (is.logical(x) && status && is.null(censor))
        return(list(codes = ifelse(x, 1L, NA_integer_), names = "1"))
    if (is.factor(x)) {
        levels <- levels(x)
        if (is.null(censor) && status)
            censor <- levels[1L]
        if (!is.null(censor) && !(as.character(censor) %in% levels))
            input_error(sprintf("censor is %s, not a level of %s, whose levels are %s", shown(censor), name,
                                paste(encodeString(levels, quote = "\""), collapse = ", ")), call)
        causes <- setdiff(levels, as.character(censor))
        return(list(codes = match(as.character(x), causes), names = causes))
    }
    if (is.character(x)) {
        if (is.null(censor) && status)
            input_error(sprintf("%s holds labels; give censor = the label of a censored row, such as censor = \"censored\", or make %s a factor whose first level means censored",
                                name, name), call)
        if (!is.null(censor))
            x[!is.na(x) & x == as.character(censor)] <- NA
        levels <- sort(unique(x[!is.na(x)]), method = "radix")
        return(list(codes = match(x, levels), names = levels))
    }
    if (!is.numeric(x))
        input_error(sprintf("%s is %s; causes are a factor, labels or the integers 1..K, NA for no event",
                            name, class(x)[1L]), call)
    if (!is.null(censor)) {
        if (!is.numeric(censor) && !is.logical(censor))
            input_error(sprintf("censor is %s, but %s holds numbers; give the number that marks a censored row, such as censor = 0",
                                shown(censor), name), call)
        x[!is.na(x) & (x == censor | status & x == 0)] <- NA
    } else if (status) {
        values <- unique(x[!is.na(x)])
        if (!(0 %in% values) && length(values) > 1L)
            input_error(sprintf("%s has no 0 and the values %s; give censor = the value that marks a censored row (censor = 1 for the coding 1 censored, 2 event)",
                                name, paste(format(sort(values)[seq_len(min(4L, length(values)))], digits = 15), collapse = ", ")),
                        call)
        x[!is.na(x) & x == 0] <- NA
    }
    if (is.double(x)) {
        bad <- which(!is.na(x) & (!is.finite(x) | x != round(x) | abs(x) > .Machine$integer.max))
        if (length(bad))
            input_error(sprintf("row %d: %s is %s; a cause is one of the integers 1..K, or NA (or 0) for no event",
                                bad[1L], name, format(x[bad[1L]], digits = 17)), call)
        x <- as.integer(x)
    }
    K <- max(0L, x, na.rm = TRUE)
    list(codes = x, names = as.character(seq_len(K)))
}

check_number <- function(x, name, lower = -Inf, upper = Inf, open = FALSE, what)
{
    ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) &&
        (if (open) x > lower && x < upper else x >= lower && x <= upper)
    if (!ok)
        input_error(sprintf("%s is %s; %s is %s", name, shown(x), name, what), sys.call(-1L))
    as.double(x)
}

check_count <- function(x, name, lower, what)
{
    ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x) && x == round(x) &&
        x >= lower && x <= .Machine$integer.max
    if (!ok)
        input_error(sprintf("%s is %s; %s is %s", name, shown(x), name, what), sys.call(-1L))
    as.integer(x)
}

shown <- function(x)
{
    if (is.null(x))
        return("NULL")
    if (length(x) != 1L)
        return(sprintf("%s of length %d", class(x)[1L], length(x)))
    if (is.character(x))
        return(encodeString(x, quote = "\""))
    if (is.numeric(x) || is.logical(x))
        return(format(x, digits = 15))
    class(x)[1L]
}

shown_expr <- function(e)
{
    if (is.null(e))
        return("missing")
    text <- paste(deparse(e, width.cutoff = 500L), collapse = " ")
    if (nchar(text) > 80L)
        text <- paste0(substr(text, 1L, 77L), "...")
    text
}

# The name of a column in messages: its expression when short, else `fallback`.
short_name <- function(e, fallback)
{
    if (is.null(e))
        return(fallback)
    text <- paste(deparse(e, width.cutoff = 500L), collapse = " ")
    if (nchar(text) > 30L) fallback else text
}

tilmar_condition <- function(message, call, class)
{
    structure(class = c(class, "error", "condition"), list(message = message, call = call))
}

input_error <- function(message, call)
{
    stop(tilmar_condition(message, call, "tilmar_input_error"))
}
