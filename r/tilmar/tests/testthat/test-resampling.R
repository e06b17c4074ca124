# The bootstrap bands and the permutation test: reproducible for a seed and
# for any number of threads, the bands bracketing the estimate, the settings
# reaching the core, and the test's statistic against the fits' own
# log-likelihoods.

interval2 <- Surv(left, right, type = "interval2") ~ 1
by_arm <- Surv(left, right, type = "interval2") ~ arm

# Two causes, mixed-case inspection: the event time in the gap between the
# inspections around it, censored after the last one. `late` delays the
# events (to make groups differ).
inspected <- function(n, seed, late = 0)
{
    set.seed(seed)
    event <- rexp(n, 0.15) + late
    cause <- sample(1:2, n, replace = TRUE)
    visits <- t(apply(matrix(runif(3 * n, 0, 20), n), 1L, sort))
    before <- rowSums(visits < event)
    left <- ifelse(before == 0, NA, visits[cbind(seq_len(n), pmax(before, 1))])
    right <- ifelse(before == 3, NA, visits[cbind(seq_len(n), pmin(before + 1, 3))])
    data.frame(left = round(left, 1), right = round(right, 1), cause = ifelse(is.na(right), NA, cause))
}

test_that("the bands are the same for a seed and for any number of threads", {
    d <- inspected(150, seed = 1)
    fit <- function(...) cif_npmle(interval2, data = d, cause = cause, bootstrap = 40, ...)
    one <- fit(seed = 9, threads = 1)
    four <- fit(seed = 9, threads = 4)
    expect_identical(one$atoms, four$atoms)
    expect_identical(summary(one, c(3, 7.25, 15)), summary(four, c(3, 7.25, 15)))
    expect_false(identical(one$atoms$lower, fit(seed = 10, threads = 2)$atoms$lower))
    # no seed: the fixed default, so two runs agree
    default <- fit(threads = 2)
    expect_identical(default$atoms, fit(seed = 20261222, threads = 3)$atoms)
    expect_identical(default$seed, 20261222)
    # the estimate itself is that without bands
    expect_identical(one$atoms[, 1:6], cif_npmle(interval2, data = d, cause = cause)$atoms[, 1:6])
})

test_that("the bands bracket the estimate on every row and at every time", {
    d <- inspected(120, seed = 2)
    d$arm <- rep(c("a", "b"), length.out = nrow(d))
    times <- c(-1, 0, 2.5, 5, 10.05, 19, Inf)
    for (interval in c("adaptive", "m-out-of-n", "n-out-of-n")) {
        fit <- cif_npmle(by_arm, data = d, cause = cause, bootstrap = 30, interval = interval, threads = 2)
        a <- fit$atoms
        expect_false(anyNA(a[, c("lower", "upper")]))
        expect_true(all(0 <= a$lower & a$lower <= a$cif & a$cif <= a$upper & a$upper <= 1), info = interval)
        s <- summary(fit, times, extend = TRUE)
        expect_equal(nrow(s), 2 * 2 * length(times))
        expect_true(all(s$lower <= s$cif & s$cif <= s$cif_high & s$cif_high <= s$upper), info = interval)
        expect_equal(s$cif, as.vector(predict(fit, times, extend = TRUE)))
        expect_equal(predict(fit, times, extend = TRUE, interval = TRUE), as.data.frame(unclass(s)),
                     ignore_attr = TRUE)
        # at an atom's right end, the interval is the atom's
        at <- summary(fit, a$right)
        key <- paste(at$group, at$cause, at$time)
        own <- match(paste(a$group, a$cause, a$right), key)
        expect_equal(at$lower[own], a$lower)
        expect_equal(at$upper[own], a$upper)
    }
    s <- summary(fit, c(NA, 5))
    expect_true(all(is.na(s[is.na(s$time), c("cif", "cif_high", "lower", "upper")])))
})

test_that("a time inside an atom has both ends of the estimate's range, and an interval over both", {
    # visits at whole times only: every atom is (j, j + 1]
    set.seed(11)
    event <- runif(200, 0, 4)
    visit <- sample(1:3, 200, replace = TRUE)
    d <- data.frame(left = ifelse(event <= visit, NA, ifelse(event <= visit + 1, visit, visit + 1)),
                    right = ifelse(event <= visit, visit, ifelse(event <= visit + 1, visit + 1, NA)))
    fit <- cif_npmle(interval2, data = d, bootstrap = 30, threads = 2)
    s <- summary(fit, c(1, 1.5, 2))
    expect_equal(s$cif[2], s$cif[1])
    expect_equal(s$cif_high[2], s$cif[3])
    expect_lt(s$cif[2], s$cif_high[2])
    expect_equal(s$lower[2], s$lower[1])
    expect_equal(s$upper[2], s$upper[3])
    expect_equal(s$cif[c(1, 3)], s$cif_high[c(1, 3)])
})

test_that("the settings reach the core: interval, m, level and the records per replicate", {
    d <- inspected(100, seed = 3)
    fit <- function(...) cif_npmle(interval2, data = d, cause = cause, bootstrap = 25, seed = 4, threads = 2, ...)
    n <- fit(scheme = "n")
    expect_equal(n$fits$m, n$fits$records)
    expect_identical(fit(interval = "n-out-of-n")$atoms, n$atoms)
    expect_identical(n$fits$interval, "n-out-of-n")
    expect_error(fit(interval = "closed-form"), "the closed-form interval is that of the Aalen", class = "tilmar_input_error")
    # m out of n with m = n draws the same replicates, with no rescaling
    expect_identical(fit(scheme = "m", m = 100)$atoms, n$atoms)
    expect_equal(fit(interval = "m-out-of-n")$fits$m, round(100^0.7))
    adaptive <- fit()
    expect_identical(adaptive$fits$interval, "subsampling")
    expect_true(adaptive$fits$rate >= 0.25 && adaptive$fits$rate <= 0.5)
    small <- fit(m = 30)
    expect_equal(small$fits$m, 30)
    expect_false(identical(small$atoms, fit(interval = "m-out-of-n")$atoms))
    # the same replicates at a lower level give narrower intervals
    narrow <- fit(level = 0.5)
    wide <- fit(level = 0.95)
    expect_true(all(narrow$atoms$lower >= wide$atoms$lower & narrow$atoms$upper <= wide$atoms$upper))
    expect_true(any(narrow$atoms$upper < wide$atoms$upper))
    expect_identical(wide$fits$leftOut, 0L)
    expect_output(print(wide), "Bands: pointwise 95%, adaptive \\(closed form on exact times, else subsampling at the rate the data show\\), 25 replicates, seed 4")
    expect_output(print(wide), sprintf("bands: subsampling, rate %s, %d of 100 rows per replicate, 0 of 25 replicates left out",
                                       format(wide$fits$rate, digits = 3), wide$fits$m))
    expect_output(print(summary(n, 5)), "Bands: pointwise 95%, n out of n bootstrap \\(basic\\)")
    pdf(NULL)
    on.exit(dev.off())
    expect_invisible(plot(wide))
})

test_that("the permutation test's statistic is twice the gain of the groups' own fits", {
    d <- rbind(transform(inspected(80, seed = 5), arm = "early"),
               transform(inspected(80, seed = 6, late = 2), arm = "late"))
    test <- cif_test(by_arm, data = d, cause = cause, statistic = "lr", permutations = 39, seed = 8, threads = 1)
    expect_s3_class(test, "htest")
    grouped <- cif_npmle(by_arm, data = d, cause = cause, tol = 1e-12)
    pooled <- cif_npmle(interval2, data = d, cause = cause, tol = 1e-12)
    expect_equal(unname(test$statistic), 2 * (as.numeric(logLik(grouped)) - as.numeric(logLik(pooled))),
                 tolerance = 1e-8)
    expect_named(test$statistic, "LR")
    expect_identical(test$parameter, c(permutations = 39L))
    expect_gt(test$p.value, 0)
    expect_lte(test$p.value, 1)
    # p is a count over P + 1
    expect_equal(test$p.value * 40, round(test$p.value * 40))
    expect_equal(test$p.value.se, sqrt(test$p.value * (1 - test$p.value) / 39))
    expect_identical(test$seed, 8)
    expect_identical(test, cif_test(by_arm, data = d, cause = cause, statistic = "lr", permutations = 39, seed = 8,
                                    threads = 4))
    expect_output(print(test), "Permutation likelihood-ratio test of equal cumulative incidence")
    expect_output(print(test), "LR = [0-9.]+, permutations = 39, p-value = ")
    expect_match(test$data.name, "Surv(left, right, type = \"interval2\") by arm, cause cause", fixed = TRUE)
})

test_that("identical groups give 0, groups apart the smallest p-value", {
    d <- inspected(60, seed = 7)
    twice <- rbind(transform(d, arm = "x"), transform(d, arm = "y"))
    same <- cif_test(by_arm, data = twice, cause = cause, permutations = 19, threads = 2)
    expect_identical(unname(same$statistic), 0)
    expect_identical(same$p.value, 1)
    # every event of one group before every event of the other
    apart <- data.frame(left = c(rep(0, 15), rep(10, 15)), right = c(rep(1, 15), rep(11, 15)),
                        arm = rep(c("a", "b"), each = 15))
    p <- cif_test(by_arm, data = apart, permutations = 19, threads = 2)
    expect_gt(unname(p$statistic), 0)
    expect_equal(p$p.value, 1 / 20)
})
