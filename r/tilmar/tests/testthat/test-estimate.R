# The estimate against independent computations: the known maximum of the
# breast cosmesis sample, survival's Kaplan-Meier and Aalen-Johansen
# estimates for exact times with right censoring, separate fits for groups
# and repeated rows for weights.

interval2 <- Surv(left, right, type = "interval2") ~ 1

# The sample in tilmar's text format: N K, then leftTime rightTime leftFlag cause.
read_text_sample <- function(path)
{
    v <- scan(path, quiet = TRUE)
    r <- matrix(v[-(1:2)], ncol = 4L, byrow = TRUE)
    data.frame(left = ifelse(r[, 3] == -1, NA, r[, 1]),
               right = ifelse(r[, 4] == -1, NA, r[, 2]),
               cause = ifelse(r[, 4] == -1, NA, r[, 4]))
}

# Exact event times (ties included) with right censoring: time, status 0
# (censored) or the cause, and the rows as cif_npmle takes them.
right_censored <- function(n, causes, seed)
{
    set.seed(seed)
    event <- round(rexp(n, 0.1), 1)
    censor <- round(runif(n, 0, 25), 1)
    status <- ifelse(event <= censor, sample(causes, n, replace = TRUE), 0L)
    time <- pmin(event, censor)
    data.frame(time = time, status = status,
               left = time, right = ifelse(status > 0, time, NA),
               cause = ifelse(status > 0, status, NA))
}

test_that("the breast cosmesis sample reaches its known maximum", {
    path <- system.file("extdata", "breast-cosmesis.txt", package = "tilmar")
    expect_equal(breast_cosmesis, read_text_sample(path))
    fit <- cif_npmle(interval2, data = breast_cosmesis, cause = cause)
    expect_equal(as.numeric(logLik(fit)), -136.988115982833, tolerance = 1e-12)
    expect_equal(fit$fits$outcome, "converged")
    expect_lte(fit$fits$gap, 1e-10 * 137)
    expect_equal(sum(fit$atoms$mass) + fit$fits$massAfterLastTime, 1, tolerance = 1e-12)
})

test_that("exact times with right censoring give the Aalen-Johansen estimate", {
    d <- right_censored(400, 1:3, seed = 7)
    fit <- cif_npmle(interval2, data = d, cause = cause)
    aj <- survfit(Surv(time, factor(status, 0:3)) ~ 1, data = d)
    times <- sort(unique(d$time))
    ours <- predict(fit, times)
    theirs <- summary(aj, times = times)$pstate[, 2:4]
    expect_equal(unname(ours), unname(theirs), tolerance = 1e-9)
    # every atom is a single event time
    expect_true(all(fit$atoms$left == fit$atoms$right))
})

test_that("one cause with right censoring gives one minus Kaplan-Meier", {
    d <- right_censored(300, 1L, seed = 11)
    fit <- cif_npmle(interval2, data = d, cause = cause)
    km <- survfit(Surv(time, status > 0) ~ 1, data = d)
    times <- sort(unique(d$time))
    expect_equal(unname(predict(fit, times)[, 1]), 1 - summary(km, times = times)$surv, tolerance = 1e-9)
})

test_that("groups are fitted as separate samples", {
    d <- read_text_sample(system.file("extdata", "breast-cosmesis.txt", package = "tilmar"))
    d$arm <- rep(c("chemo", "radio"), length.out = nrow(d))
    fit <- cif_npmle(Surv(left, right, type = "interval2") ~ arm, data = d, cause = cause)
    expect_equal(levels(fit$atoms$group), c("chemo", "radio"))
    for (g in c("chemo", "radio")) {
        alone <- cif_npmle(interval2, data = d[d$arm == g, ], cause = cause)
        mine <- fit$atoms[fit$atoms$group == g, c("left", "right", "mass", "cif")]
        expect_equal(mine, alone$atoms[, c("left", "right", "mass", "cif")], ignore_attr = TRUE)
        expect_equal(fit$fits$logLik[fit$fits$group == g], alone$fits$logLik)
    }
    expect_equal(as.numeric(logLik(fit)), sum(fit$fits$logLik))
    expect_equal(colnames(predict(fit, 10)), c("chemo:1", "radio:1"))
})

test_that("a weight counts as that many repeated rows", {
    d <- read_text_sample(system.file("extdata", "breast-cosmesis.txt", package = "tilmar"))
    d$w <- rep(c(1, 3, 0, 2), length.out = nrow(d))
    weighted <- cif_npmle(interval2, data = d, cause = cause, weights = w)
    repeated <- cif_npmle(interval2, data = d[rep(seq_len(nrow(d)), d$w), ], cause = cause)
    expect_equal(weighted$atoms, repeated$atoms, tolerance = 1e-9)
    expect_equal(weighted$fits$logLik, repeated$fits$logLik, tolerance = 1e-12)
    expect_equal(weighted$fits$weight, sum(d$w))
})

test_that("causes as a factor, labels or integers give the same estimate", {
    d <- right_censored(120, 1:2, seed = 3)
    by_code <- cif_npmle(interval2, data = d, cause = cause)
    d$label <- c("relapse", "death")[d$cause]
    by_label <- cif_npmle(interval2, data = d, cause = label)
    # labels are the causes in sorted order: death (2) first
    expect_equal(by_label$causes, c("death", "relapse"))
    expect_equal(by_label$atoms$mass[by_label$atoms$cause == "relapse"],
                 by_code$atoms$mass[by_code$atoms$cause == "1"])
    # a factor keeps its unused levels as causes without mass
    by_factor <- cif_npmle(interval2, data = d, cause = factor(cause, levels = 1:3, labels = c("a", "b", "c")))
    expect_equal(by_factor$causes, c("a", "b", "c"))
    expect_equal(sum(by_factor$atoms$cause == "c"), 0)
    expect_equal(by_factor$fits$logLik, by_code$fits$logLik)
    expect_equal(unname(predict(by_factor, 10)[, "c"]), 0)
})

test_that("a Surv object in the data and one written in the formula are the same", {
    d <- breast_cosmesis
    d$y <- Surv(d$left, d$right, type = "interval2")
    expect_equal(cif_npmle(y ~ 1, data = d)$atoms, cif_npmle(interval2, data = d)$atoms)
    # the same with type = "interval" and Surv's event codes
    code <- ifelse(is.na(d$right), 0, ifelse(is.na(d$left), 2, 3))
    d$z <- Surv(ifelse(is.na(d$left), d$right, d$left), d$right, code, type = "interval")
    expect_equal(cif_npmle(z ~ 1, data = d)$atoms, cif_npmle(interval2, data = d)$atoms)
})

test_that("subset picks the rows, and an exact time is an atom of its own", {
    d <- data.frame(left = c(NA, 2, 3, 5, 1), right = c(4, 2, NA, 6, 8), cause = c(1, 1, NA, 2, 2))
    fit <- cif_npmle(interval2, data = d, cause = cause, subset = right != 8 | is.na(right))
    expect_equal(fit$fits$records, 4)
    atoms <- fit$atoms
    expect_equal(atoms$left[atoms$cause == "1"], 2)
    expect_equal(atoms$right[atoms$cause == "1"], 2)
})

test_that("the methods agree with the atoms", {
    fit <- cif_npmle(interval2, data = breast_cosmesis, cause = cause)
    a <- as.data.frame(fit)
    expect_equal(names(a), c("group", "cause", "left", "right", "mass", "cif", "lower", "upper"))
    expect_equal(cumsum(a$mass), a$cif)
    # the cif is the mass up to t: flat before each right end, up at it
    expect_equal(unname(predict(fit, a$right)[, 1]), a$cif)
    expect_equal(unname(predict(fit, a$right - 1e-9)[, 1]), c(0, a$cif[-nrow(a)]))
    expect_equal(unname(predict(fit, c(-1, NA, Inf))[, 1]), c(0, NA, NA))
    expect_equal(unname(predict(fit, c(-1, NA, Inf), extend = TRUE)[, 1]), c(0, NA, 1))
    s <- summary(fit, times = c(10, 40))
    expect_equal(s$cif, unname(predict(fit, c(10, 40))[, 1]))
    ll <- logLik(fit)
    expect_s3_class(ll, "logLik")
    expect_equal(attr(ll, "df"), nrow(a))
    expect_output(print(fit), "log-likelihood -136.98811598")
    expect_output(print(s), "cif")
    pdf(NULL)
    on.exit(dev.off())
    expect_invisible(plot(fit, xlim = c(0, 70), col = "black"))
})

test_that("summary_json is the summary tilmar-exact writes for the same data and options", {
    # tilmar-exact -a 1e-8 --group g --summary on this table
    d <- data.frame(left = c(0.5, NA, 1.25, 1, 2, 0.5, 0.25), right = c(1.25, 3, NA, 2, 2, NA, 1),
                    cause = c("relapse", "death", NA, "relapse", "death", NA, "death"),
                    g = c("a", "a", "a", "b", "b", "b", "b"))
    fit <- cif_npmle(Surv(left, right, type = "interval2") ~ g, data = d, cause = cause, tol = 1e-8)
    facts <- function(group, records, classes, grid, last, loglik)
        sprintf(paste0("{\"group\": \"%s\", \"records\": %d, \"weight\": %d, \"causes\": [\"death\", \"relapse\"], ",
                       "\"classes\": %d, \"grid\": %d, \"last_time\": %d, \"log_likelihood\": %s, ",
                       "\"certified_gap\": 0, \"iterations\": 0, \"outcome\": \"converged\", ",
                       "\"mass_after_last_time\": 0}"), group, records, records, classes, grid, last, loglik)
    expect_identical(fit$summary_json,
                     paste0("{\"fits\": [\n  ", facts("a", 3L, 3L, 3L, 3L, "-1.9095425048844388"), ",\n  ",
                            facts("b", 4L, 4L, 5L, 2L, "-3.295836866004329"), "\n],\n",
                            "\"gap_tolerance\": 1e-08, \"gap_measure\": \"converged when certified_gap <= ",
                            "gap_tolerance * max(weight, |log_likelihood|)\"}\n"))
})
