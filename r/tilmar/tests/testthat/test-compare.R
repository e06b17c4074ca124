# cif_test's score tests: survdiff's chi-square on exact times, the per-cause
# results and their print, subjects permuted (a counted table as its rows),
# and the refusals.

by_sex <- Surv(left, right, type = "interval2") ~ sex

exact_mgus <- function() {
    d <- survival::mgus2
    data.frame(left = d$futime, right = ifelse(d$death == 1, d$futime, NA),
               cause = ifelse(d$death == 1, "death", NA), sex = d$sex)
}

test_that("on exact times with one cause the score tests are survdiff's log-rank tests", {
    d <- exact_mgus()
    for (rho in 0:1) {
        test <- cif_test(by_sex, data = d, cause = cause, statistic = c("logrank", "peto")[rho + 1],
                         permutations = 99, threads = 2)
        sd <- survival::survdiff(Surv(futime, death) ~ sex, data = survival::mgus2, rho = rho)
        expect_s3_class(test, "htest")
        expect_equal(unname(test$statistic), sd$chisq, tolerance = 1e-10)
        expect_equal(test$causes$statistic, sd$chisq, tolerance = 1e-10)
        expect_equal(unname(test$observed[, "death"]), as.numeric(sd$obs), tolerance = 1e-10)
        expect_equal(unname(test$expected[, "death"]), as.numeric(sd$exp), tolerance = 1e-10)
        expect_equal(test$p.value.asymptotic, pchisq(sd$chisq, 1, lower.tail = FALSE), tolerance = 1e-10)
        expect_identical(test$parameter, c(df = 1L))
        expect_equal(test$p.value * 100, round(test$p.value * 100))
    }
    expect_output(print(test), "Peto-Prentice score test of equal cumulative incidence functions")
    expect_output(print(test), "X-squared = 11\\.9[0-9]*, df = 1, p-value = ")
    expect_output(print(test), "Per cause:")
    expect_output(print(test), "p-value from 99 permutations")
})

test_that("a counted table is tested as its rows, and per cause", {
    set.seed(4)
    n <- 300
    d <- data.frame(left = sample(0:4, n, replace = TRUE), sex = sample(c("F", "M"), n, replace = TRUE))
    d$right <- ifelse(runif(n) < 0.3, NA, d$left + 1)
    d$cause <- ifelse(is.na(d$right), NA, sample(1:2, n, replace = TRUE))
    key <- paste(d$left, d$right, d$cause, d$sex)
    counted <- d[!duplicated(key), ]
    counted$n <- as.vector(table(key)[key[!duplicated(key)]])
    rows <- cif_test(by_sex, data = d, cause = cause, permutations = 199, threads = 1)
    table <- cif_test(by_sex, data = counted, cause = cause, weights = n, permutations = 199, threads = 3)
    expect_lt(nrow(counted), 40)
    for (field in c("statistic", "parameter", "p.value", "p.value.asymptotic", "causes", "observed", "expected"))
        expect_identical(rows[[field]], table[[field]])
    expect_identical(rows$causes$cause, c("1", "2"))
    expect_identical(dim(rows$observed), c(2L, 2L))
    expect_gt(rows$p.value, 1 / 200)
})

test_that("fractional weights and unknown statistics are refused", {
    d <- transform(exact_mgus()[1:60, ], w = 1.5)
    expect_error(cif_test(by_sex, data = d, cause = cause, weights = w, permutations = 9),
                 "fractional weights such as survey weights cannot be permuted", class = "tilmar_input_error")
    expect_error(cif_test(by_sex, data = d, cause = cause, statistic = "gray", permutations = 9),
                 "statistic is \"gray\"; statistic is the test", class = "tilmar_input_error")
})
