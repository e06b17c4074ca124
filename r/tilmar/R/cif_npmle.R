#' The certified nonparametric maximum-likelihood estimate of the cumulative
#' incidence functions: see man/cif_npmle.Rd.
cif_npmle <- function(formula, data, cause, weights, subset, tol = 1e-10, max_iter = 1000,
                      bootstrap = 0, level = 0.95, scheme = c("m", "n"), m = NULL, seed = NULL,
                      threads = NULL)
{
    call <- match.call()
    tol <- check_number(tol, "tol", lower = 0,
                        what = "the certified gap asked for, relative to max(1, |log-likelihood|): a number >= 0 (0: as far as double precision goes)")
    max_iter <- check_count(max_iter, "max_iter", lower = 1, what = "the most Newton iterations: a whole number >= 1")
    bootstrap <- check_count(bootstrap, "bootstrap", lower = 0,
                             what = "the number of bootstrap samples for the bands: a whole number >= 0 (0: no bands)")
    level <- check_number(level, "level", lower = 0, upper = 1, open = TRUE,
                          what = "the coverage of the bands: a number between 0 and 1, such as 0.95")
    if (identical(scheme, c("m", "n")))
        scheme <- "m"
    if (!is.character(scheme) || length(scheme) != 1L || is.na(scheme) || !(scheme %in% c("m", "n")))
        input_error(sprintf("scheme is %s; the bootstrap scheme is \"m\" (m out of n) or \"n\" (n out of n)",
                            shown(scheme)), call)
    if (!is.null(m)) {
        if (scheme == "n")
            input_error(sprintf("m is %s with scheme \"n\"; m gives the records per replicate of scheme \"m\" (n out of n draws every record's count): drop m, or give scheme = \"m\"",
                                shown(m)), call)
        m <- check_count(m, "m", lower = 1,
                         what = "the records per bootstrap replicate: a whole number from 1 to the group's records, or NULL for round(n^0.7)")
    }
    seed <- check_seed(seed)
    threads <- check_threads(threads)

    rows <- observation_frame(call, formula, missing(data), if (!missing(data)) data, parent.frame())

    # Bands at the atoms; the columns are kept in the object so that
    # summary() can draw the same replicates again at other times.
    settings <- NULL
    if (bootstrap > 0)
        settings <- list(replicates = bootstrap, level = level, scheme = scheme,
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
    if (bootstrap > 0) {
        fits$m <- out$bands$m
        fits$leftOut <- out$bands$leftOut
    }
    structure(list(atoms = atoms, fits = fits, causes = rows$cause_names, groups = groups,
                   grouped = !is.null(rows$group), call = call, formula = formula, tol = tol,
                   max_iter = max_iter, bootstrap = bootstrap, level = level,
                   scheme = if (bootstrap > 0) scheme, m = if (bootstrap > 0) m,
                   seed = if (bootstrap > 0) out$bands$seed, threads = threads,
                   rows = if (bootstrap > 0) rows),
              class = "tilmar_cif")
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

# The columns the core takes, from the formula, data, cause, weights and
# subset of the call: left and right as doubles (NA or -Inf for an absent
# left end, NA or Inf for an absent right end), cause as integer codes
# 1..K (NA for no event) with the causes' names, weight (NULL: each row
# once), group codes 1..G with the names (NULL: one sample), the data frame
# row of each row (NULL: 1..n) and the columns' names in messages.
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

    # The groups: ~ 1, or one term.
    rhs_terms <- terms(stats::as.formula(call("~", rhs), env = env))
    labels <- attr(rhs_terms, "term.labels")
    if (attr(rhs_terms, "intercept") != 1L || length(labels) > 1L || any(attr(rhs_terms, "order") > 1L))
        input_error(sprintf("the right side of the formula is %s; it takes 1 for one estimate, or one grouping variable such as ~ treatment (for groups of two variables, ~ interaction(a, b))",
                            shown_expr(rhs)), call)

    # An inline Surv(left, right, type = "interval2") is read from its two
    # arguments as they are: the conventions are the same, and the checks see
    # the values the user wrote (Surv itself turns left > right and infinite
    # ends into NA).
    ends <- inline_interval2(lhs, env, call)
    mf <- call[c(1L, match(c("data", "subset", "cause", "weights"), names(call), 0L))]
    mf[[1L]] <- quote(stats::model.frame)
    mf$formula <- if (is.null(ends)) formula else stats::as.formula(call("~", rhs), env = env)
    if (!is.null(ends)) {
        mf$tilmar_left <- ends$left
        mf$tilmar_right <- ends$right
    }
    mf$na.action <- quote(stats::na.pass)
    mf$drop.unused.levels <- FALSE
    frame <- tryCatch(eval(mf, caller), error = function(e)
        input_error(paste0("the variables of the call could not be found or evaluated: ", conditionMessage(e)), call))

    columns <- c("left", "right", "cause", "weights")
    if (!is.null(ends)) {
        columns[1:2] <- c(short_name(ends$left, "left"), short_name(ends$right, "right"))
        left <- as_time(frame[["(tilmar_left)"]], columns[1], call)
        right <- as_time(frame[["(tilmar_right)"]], columns[2], call)
    } else {
        y <- frame[[1L]]
        if (!inherits(y, "Surv"))
            input_error(sprintf("the left side of the formula, %s, is %s, not a Surv object; write Surv(left, right, type = \"interval2\")",
                                shown_expr(lhs), class(y)[1L]), call)
        if (!identical(attr(y, "type"), "interval"))
            input_error(sprintf("the left side of the formula, %s, is a Surv object of type \"%s\"; write Surv(left, right, type = \"interval2\"): left NA for an event by right, right NA for event-free up to left, left = right for an exact time",
                                shown_expr(lhs), attr(y, "type")), call)
        bad <- which(is.na(y[, 3L]))
        if (length(bad))
            input_error(sprintf("%s: %s is NA: Surv found its interval backwards (left above right) or without either end; write left <= right, NA for an absent end, and give Surv(left, right, type = \"interval2\") in the formula to have the values shown",
                                row_label(frame, data, no_data, bad[1L]), shown_expr(lhs)), call)
        ends <- decode_interval(y)
        left <- ends$left
        right <- ends$right
    }

    n <- length(left)
    if ("(cause)" %in% names(frame)) {
        columns[3] <- short_name(call$cause, "cause")
        causes <- cause_codes(frame[["(cause)"]], columns[3], call)
    } else {
        # No cause given: one cause, and every row with a right end is an event.
        causes <- list(codes = ifelse(is.na(right) | right == Inf, NA_integer_, 1L), names = "1")
    }
    weight <- NULL
    if ("(weights)" %in% names(frame)) {
        columns[4] <- short_name(call$weights, "weights")
        weight <- frame[["(weights)"]]
        if (!is.numeric(weight) || is.factor(weight))
            input_error(sprintf("%s is %s; weights are numbers >= 0, one per row (the number of subjects the row stands for)",
                                columns[4], class(weight)[1L]), call)
        if (!is.double(weight))
            storage.mode(weight) <- "double"
    }

    group <- NULL
    group_names <- NULL
    if (length(labels) == 1L) {
        g <- frame[[labels]]
        if (is.null(g) || NCOL(g) != 1L)
            input_error(sprintf("the grouping variable %s is not one column", labels), call)
        g <- if (is.factor(g)) droplevels(g) else factor(g)
        bad <- which(is.na(g))
        if (length(bad))
            input_error(sprintf("%s: the group %s is NA; every row needs a group (drop the row with subset, or give NA a level of its own)",
                                row_label(frame, data, no_data, bad[1L]), labels), call)
        group <- as.integer(g)
        group_names <- levels(g)
    }

    row_number <- NULL
    if (!is.null(call$subset) || !inherits(data, "data.frame") || .row_names_info(data) > 0L)
        row_number <- data_rows(frame, data)

    list(left = left, right = right, cause = causes$codes, cause_names = causes$names, weight = weight,
         group = group, group_names = group_names, row_number = row_number, columns = columns)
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

# list(left = , right = ) expressions when lhs is Surv(a, b, type = "interval2"),
# NULL when lhs is something else (evaluated and checked as a Surv object).
inline_interval2 <- function(lhs, env, call)
{
    if (!is.call(lhs))
        return(NULL)
    f <- lhs[[1L]]
    is_surv <- identical(f, quote(Surv)) || identical(f, quote(survival::Surv)) ||
        identical(f, call(":::", as.name("survival"), as.name("Surv")))
    if (!is_surv)
        return(NULL)
    m <- match.call(survival::Surv, lhs)
    type <- m$type
    if (!is.null(type) && !is.character(type))
        type <- eval(type, env)
    if (is.null(type) || !is.character(type) || length(type) != 1L)
        input_error(sprintf("the left side of the formula is %s; interval-censored data are written Surv(left, right, type = \"interval2\")",
                            shown_expr(lhs)), call)
    if (type != "interval2")
        return(NULL) # Surv's own types: evaluated, and refused unless "interval"
    extra <- setdiff(names(m)[-1L], c("time", "time2", "type"))
    if (length(extra) || is.null(m$time) || is.null(m$time2))
        input_error(sprintf("the left side of the formula is %s; Surv(left, right, type = \"interval2\") takes the two ends and nothing else",
                            shown_expr(lhs)), call)
    list(left = m$time, right = m$time2)
}

as_time <- function(x, name, call)
{
    if (inherits(x, c("Date", "POSIXt", "difftime")))
        x <- as.double(x)
    if (!is.numeric(x) || is.factor(x))
        input_error(sprintf("%s is %s; the ends of Surv(left, right, type = \"interval2\") are numbers, NA for an absent end",
                            name, class(x)[1L]), call)
    if (!is.double(x))
        x <- as.double(x)
    attributes(x) <- NULL
    x
}

# Integer codes 1..K (NA: no event) and the causes' names: a factor's levels,
# the sorted labels of a character vector, or "1".."K" for integers.
cause_codes <- function(x, name, call)
{
    if (is.factor(x))
        return(list(codes = as.integer(x), names = levels(x)))
    if (is.character(x)) {
        levels <- sort(unique(x[!is.na(x)]), method = "radix")
        return(list(codes = match(x, levels), names = levels))
    }
    if (!is.numeric(x))
        input_error(sprintf("%s is %s; causes are a factor, labels or the integers 1..K, NA for no event",
                            name, class(x)[1L]), call)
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

# The data frame row of each row of the frame, from its row names.
data_rows <- function(frame, data)
{
    rn <- attr(frame, "row.names")
    if (is.character(rn)) {
        if (inherits(data, "data.frame"))
            rn <- match(rn, row.names(data))
        else
            rn <- suppressWarnings(as.integer(rn))
    }
    rn <- as.integer(rn)
    if (anyNA(rn))
        rn <- seq_len(nrow(frame))
    rn
}

row_label <- function(frame, data, no_data, i)
{
    paste("row", data_rows(frame, if (!no_data) data)[i])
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
