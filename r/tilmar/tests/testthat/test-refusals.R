# Bad input is an R error of class tilmar_input_error whose message names the
# row, the column, the value and how to write it; the messages about rows
# come from the core.

interval2 <- Surv(l, r, type = "interval2") ~ 1
good <- data.frame(l = c(1, 2, NA, 4, 3), r = c(2, NA, 3, 4, 5), k = c(1, NA, 2, 1, 2), w = 1)

refusal <- function(expr)
{
    e <- tryCatch(expr, error = identity)
    expect_s3_class(e, "tilmar_input_error")
    expect_s3_class(e, "error")
    conditionMessage(e)
}

with_row <- function(column, row, value)
{
    d <- good
    d[[column]][row] <- value
    d
}

test_that("rows against the conventions are refused with the core's message", {
    cases <- list(
        list(with_row("k", 1, NA),
             "row 1: r is 2 but k is NA; an event needs its cause, and a subject event-free up to 1 is written l=1, r=NA"),
        list(with_row("k", 2, 1),
             "row 2: r is NA but k is 1; an event needs the time by which it had happened in r, and a subject event-free up to l has k=NA"),
        list(with_row("l", 1, 3),
             "row 1: l is 3, above r 2; the event lies in (l, r], so l is at most r (equal for an exact event time)"),
        list(with_row("l", 2, NA),
             "row 2: l and r are both absent; a row needs one end at least: l=T, r=NA for a subject event-free up to T, l=NA, r=T for an event by T"),
        list(with_row("l", 4, Inf),
             "row 4: l is Inf; l is the last time known event-free: a number, or NA (or -Inf) when the event happened by r"),
        list(with_row("k", 5, -1),
             "row 5: k is -1, outside 1..2; a cause is one of the declared causes, or NA (or 0) for no event"),
        list(with_row("w", 2, -1),
             "row 2: w is -1; a weight is a finite number >= 0 (the number of subjects the row stands for)"),
        list(with_row("w", 3, NaN),
             "row 3: w is NA; a weight is a finite number >= 0 (the number of subjects the row stands for)"),
        list(with_row("w", 4, Inf),
             "row 4: w is Inf; a weight is a finite number >= 0 (the number of subjects the row stands for)"),
        list(with_row("w", 5, NA),
             "row 5: w is NA; a weight is a finite number >= 0 (the number of subjects the row stands for)"))
    for (case in cases)
        expect_identical(refusal(cif_npmle(interval2, data = case[[1]], cause = k, weights = w)), case[[2]])
    expect_identical(refusal(cif_npmle(interval2, data = with_row("w", 1:5, 0), cause = k, weights = w)),
                     "the data have no row of positive weight: there is nothing to estimate")
})

test_that("messages name the row of the data, also after subset", {
    d <- with_row("k", 5, NA)
    expected <- "row 5: r is 5 but k is NA; an event needs its cause, and a subject event-free up to 3 is written l=3, r=NA"
    expect_identical(refusal(cif_npmle(interval2, data = d, cause = k, subset = -1)), expected)
    row.names(d) <- letters[1:5]
    expect_identical(refusal(cif_npmle(interval2, data = d, cause = k, subset = l > 1 | is.na(l))), expected)
    # without data, the position in the vectors (found from the formula's environment)
    l <- d$l; r <- d$r; k <- d$k
    expect_identical(refusal(cif_npmle(Surv(l, r, type = "interval2") ~ 1, cause = k, subset = 2:5)), expected)
})

test_that("formulas of other forms are refused with how to write them", {
    cases <- list(
        list(Surv(l, r) ~ 1, "cause is given with Surv(l, r), whose status gives the causes already; drop cause =, or write Surv(left, right, type = \"interval2\") with cause ="),
        list(Surv(l, r, k, type = "counting") ~ 1, "the left side of the formula, Surv(l, r, k, type = \"counting\"), is a Surv object of type \"counting\""),
        list(Surv(l, r, k) ~ 1, "the left side of the formula is Surv(l, r, k); write Surv(left, right, type = \"interval2\") for interval-censored data, or Surv(time, status) for exact times with right censoring"),
        list(l ~ 1, "the left side of the formula, l, is numeric, not a Surv object"),
        list(~ 1, "formula is ~1; write Surv(left, right, type = \"interval2\") ~ 1"),
        list(Surv(l, r, type = "interval2") ~ g:h, "the right side of the formula is g:h; it takes 1 for one estimate, or grouping variables such as ~ treatment or ~ treatment + sex"),
        list(Surv(l, r, type = "interval2") ~ 0, "the right side of the formula is 0"))
    d <- good
    d$g <- c("a", "b", "a", "b", "a")
    d$h <- 1:5
    d$k[2] <- NA
    for (case in cases)
        expect_true(startsWith(refusal(suppressWarnings(cif_npmle(case[[1]], data = d, cause = k))), case[[2]]),
                    info = case[[2]])
    expect_match(refusal(cif_npmle("Surv(l, r) ~ 1", data = d, cause = k)), "^formula is \"Surv")
})

test_that("bad columns and Surv's NA intervals are refused", {
    d <- good
    d$y <- suppressWarnings(Surv(d$l, d$r + c(-5, 0, 0, 0, 0), type = "interval2"))
    expect_match(refusal(cif_npmle(y ~ 1, data = d, cause = k)),
                 "^row 1: y is NA: Surv found its interval backwards")
    d$g <- c("a", NA, "a", "b", "b")
    expect_identical(refusal(cif_npmle(Surv(l, r, type = "interval2") ~ g, data = d, cause = k, na.action = na.pass)),
                     "row 2: the group g is NA; every row needs a group (na.action = na.omit drops such rows, or give NA a level of its own)")
    expect_identical(refusal(cif_npmle(interval2, data = with_row("k", 1, 1.5), cause = k)),
                     "row 1: k is 1.5; a cause is one of the integers 1..K, or NA (or 0) for no event")
    expect_match(refusal(cif_npmle(interval2, data = good, cause = k > 1)), "^k > 1 is logical; causes are a factor")
    expect_match(refusal(cif_npmle(interval2, data = transform(good, l = as.character(l)), cause = k)),
                 "^l is character; the times are numbers")
    expect_match(refusal(cif_npmle(interval2, data = transform(good, w = "a"), cause = k, weights = w)),
                 "^w is character; weights are numbers")
    expect_identical(refusal(cif_npmle(interval2, data = good, cause = missing_column)), "object 'missing_column' not found")
})

test_that("bad settings are refused", {
    cases <- list(
        list(list(tol = -1), "tol is -1; tol is the certified gap asked for"),
        list(list(tol = NA), "tol is NA;"),
        list(list(max_iter = 0.5), "max_iter is 0.5; max_iter is the most Newton iterations: a whole number >= 1"),
        list(list(bootstrap = -2), "bootstrap is -2;"),
        list(list(bootstrap = 2.5), "bootstrap is 2.5;"),
        list(list(level = 1), "level is 1; level is the coverage of the bands: a number between 0 and 1"),
        list(list(level = 0), "level is 0;"),
        list(list(scheme = "x"), "scheme is \"x\"; scheme = \"m\" is interval = \"m-out-of-n\""),
        list(list(scheme = NA_character_), "scheme is NA;"),
        list(list(interval = "basic"), "interval is \"basic\"; the interval is one of \"adaptive\", \"closed-form\""),
        list(list(bootstrap = 10, scheme = "n", m = 3), "m is 3 with interval \"n-out-of-n\"; m gives the records per replicate of interval \"m-out-of-n\""),
        list(list(m = 0), "m is 0; m is the records per bootstrap replicate"),
        list(list(m = 2.5), "m is 2.5;"),
        list(list(bootstrap = 10, m = 6), "m = 6 records per replicate is more than the sample's 5"),
        list(list(seed = "a"), "seed is \"a\"; seed is the seed of the replicates: a whole number from 0 to 2^53"),
        list(list(seed = -1), "seed is -1;"),
        list(list(seed = 2^60), "seed is 1152921504606846976;"),
        list(list(threads = 0), "threads is 0;"),
        list(list(threads = c(1, 2)), "threads is numeric of length 2;"))
    for (case in cases) {
        args <- c(list(interval2, data = good, cause = quote(k)), case[[1]])
        expect_true(startsWith(refusal(do.call(cif_npmle, args)), case[[2]]), info = case[[2]])
    }
    # m above the records of one group names the group
    d <- transform(good, g = c("a", "a", "a", "b", "b"))
    expect_identical(refusal(cif_npmle(Surv(l, r, type = "interval2") ~ g, data = d, cause = k, bootstrap = 5, m = 3)),
                     "group b: m = 3 records per replicate is more than the sample's 2")
})

test_that("groups that cannot be compared are refused with the core's message", {
    d <- transform(good, g = c("a", "a", "a", "b", "b"))
    test <- function(...) refusal(cif_test(Surv(l, r, type = "interval2") ~ g, data = d, cause = k, ...))
    expect_identical(refusal(cif_test(interval2, data = d, cause = k)),
                     "the comparison needs at least two groups, and the data have none")
    expect_identical(refusal(cif_test(Surv(l, r, type = "interval2") ~ g, data = d, cause = k, subset = g == "a")),
                     "the comparison needs at least two groups, and the data have one")
    expect_identical(refusal(cif_test(Surv(l, r, type = "interval2") ~ g, data = d, cause = k,
                                      weights = ifelse(g == "b", 0, 1))),
                     "group b has no row of positive weight with an endpoint, so there is nothing to compare")
    expect_true(startsWith(test(permutations = 0), "permutations is 0; permutations is the number of permutations"))
    expect_true(startsWith(test(seed = 0.5), "seed is 0.5;"))
    expect_true(startsWith(test(threads = -1), "threads is -1;"))
    # rows are checked as for the estimate
    expect_identical(refusal(cif_test(Surv(l, r, type = "interval2") ~ g, data = transform(d, l = c(3, 2, NA, 4, 3)),
                                      cause = k)),
                     "row 1: l is 3, above r 2; the event lies in (l, r], so l is at most r (equal for an exact event time)")
})

test_that("causes are quoted in messages as the data have them, and NaN is NA", {
    d <- data.frame(l = c(1, 2, 3), r = c(2, NA, 5))
    cases <- list(
        list(c("a", "NA", "a"), "row 2: r is NA but cc is \"NA\"; an event needs the time by which it had happened in r, and a subject event-free up to l has cc=NA"),
        list(c("a", "", "a"), "row 2: r is NA but cc is \"\"; an event needs the time by which it had happened in r, and a subject event-free up to l has cc=NA"),
        list(c(0, NA, 1), "row 1: r is 2 but cc is 0; an event needs its cause, and a subject event-free up to 1 is written l=1, r=NA"),
        list(c(NA, NA, 1), "row 1: r is 2 but cc is NA; an event needs its cause, and a subject event-free up to 1 is written l=1, r=NA"),
        list(c(NaN, NA, 1), "row 1: r is 2 but cc is NA; an event needs its cause, and a subject event-free up to 1 is written l=1, r=NA"))
    for (case in cases)
        expect_identical(refusal(cif_npmle(Surv(l, r, type = "interval2") ~ 1, data = transform(d, cc = case[[1]]),
                                           cause = cc)), case[[2]])
    # a NaN end is an absent end, as NA is
    nan <- cif_npmle(Surv(l, r, type = "interval2") ~ 1, data = data.frame(l = c(NaN, 2, 1), r = c(2, NaN, 4)),
                     cause = NULL)
    na <- cif_npmle(Surv(l, r, type = "interval2") ~ 1, data = data.frame(l = c(NA, 2, 1), r = c(2, NA, 4)),
                    cause = NULL)
    expect_identical(nan$atoms, na$atoms)
})
