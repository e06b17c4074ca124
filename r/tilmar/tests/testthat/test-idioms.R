# The ways R users write competing-risks data, as survfit reads them, give
# the same estimate; strata of several variables, na.action, dates, the
# warnings of an unconverged fit and of times after the follow-up, and the
# messages for arguments that are not columns.

# Exact times with right censoring, two causes, status 0 for censored.
exact <- function(n = 60, seed = 1)
{
    set.seed(seed)
    time <- round(rexp(n, 0.1), 1) + 0.1
    status <- sample(0:2, n, replace = TRUE, prob = c(0.3, 0.4, 0.3))
    data.frame(time = time, status = status)
}

same_fit <- function(fit, reference, info)
{
    columns <- c("left", "right", "mass", "cif")
    expect_equal(fit$atoms[, columns], reference$atoms[, columns], info = info)
    expect_equal(fit$fits$logLik, reference$fits$logLik, info = info)
}

test_that("Surv(time, status) with codes, factors, labels and censor = gives one fit", {
    d <- exact()
    d$label <- c("censored", "relapse", "death")[d$status + 1]
    d$f <- factor(d$label, levels = c("censored", "relapse", "death"))
    d$nine <- ifelse(d$status == 0, 9, d$status)
    d$left <- d$time
    d$right <- ifelse(d$status == 0, NA, d$time)
    d$cause <- ifelse(d$status == 0, NA, d$status)
    d$y <- Surv(d$time, factor(d$status, 0:2))
    d$fc <- factor(d$label, levels = c("relapse", "death", "censored"))
    reference <- cif_npmle(Surv(time, status) ~ 1, data = d)
    expect_equal(reference$causes, c("1", "2"))
    cases <- list(
        list(quote(cif_npmle(Surv(time, factor(status)) ~ 1, data = d)), c("1", "2")),
        list(quote(cif_npmle(Surv(time, f) ~ 1, data = d)), c("relapse", "death")),
        list(quote(cif_npmle(Surv(time, label) ~ 1, data = d, censor = "censored")), c("death", "relapse")),
        list(quote(cif_npmle(Surv(time, fc) ~ 1, data = d, censor = "censored")), c("relapse", "death")),
        list(quote(cif_npmle(Surv(time, nine) ~ 1, data = d, censor = 9)), c("1", "2")),
        list(quote(cif_npmle(Surv(time, status, type = "mstate") ~ 1, data = d)), c("1", "2")),
        list(quote(cif_npmle(y ~ 1, data = d)), c("1", "2")),
        list(quote(cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = d, cause = cause)), c("1", "2")),
        list(quote(cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = d, cause = fc, censor = "censored")),
             c("relapse", "death")))
    for (case in cases) {
        fit <- eval(case[[1]])
        info <- deparse(case[[1]])
        expect_equal(fit$causes, case[[2]], info = info)
        # the causes in the reference's order: relapse is 1, death 2
        order <- match(c("1", "2"), c("1", "2"))
        if (!identical(case[[2]], c("1", "2")))
            order <- match(c("relapse", "death"), case[[2]])
        mine <- fit$atoms
        mine$cause <- factor(match(as.integer(mine$cause), order), levels = 1:2)
        mine <- mine[order(mine$cause), ]
        expect_equal(mine[, c("left", "right", "mass", "cif")], reference$atoms[, c("left", "right", "mass", "cif")],
                     ignore_attr = TRUE, info = info)
        expect_equal(fit$fits$logLik, reference$fits$logLik, info = info)
    }
    # the Aalen-Johansen estimate of survfit on the same formula
    aj <- survfit(Surv(time, factor(status)) ~ 1, data = d)
    times <- sort(unique(d$time))
    expect_equal(unname(predict(reference, times)), unname(summary(aj, times = times)$pstate[, 2:3]),
                 tolerance = 1e-9)
})

test_that("a cause column is found by name, with a message, and cause = NULL gives one cause", {
    d <- data.frame(left = c(1, 2, NA, 4), right = c(2, NA, 3, 6), cause = c(2, NA, 1, 1))
    expect_message(found <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = d),
                   "cif_npmle: the causes are the column \"cause\" of data; give cause = to name another column, or cause = NULL for one cause",
                   fixed = TRUE)
    expect_equal(found$causes, c("1", "2"))
    same_fit(found, cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = d, cause = cause), "by name")
    expect_no_message(one <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = d, cause = NULL))
    expect_equal(one$causes, "1")
})

test_that("strata of several variables are labelled a=x, b=y and fitted apart", {
    d <- exact(90, seed = 2)
    d$arm <- rep(c("A", "B"), length.out = 90)
    d$sex <- rep(c("f", "m", "m"), length.out = 90)
    fit <- cif_npmle(Surv(time, status) ~ arm + sex, data = d)
    expect_equal(fit$groups, c("arm=A, sex=f", "arm=A, sex=m", "arm=B, sex=f", "arm=B, sex=m"))
    alone <- cif_npmle(Surv(time, status) ~ 1, data = d, subset = arm == "B" & sex == "f")
    mine <- fit$atoms[fit$atoms$group == "arm=B, sex=f", ]
    expect_equal(mine[, c("left", "right", "mass", "cif")], alone$atoms[, c("left", "right", "mass", "cif")],
                 ignore_attr = TRUE)
    # ~ . groups by every other column of data
    dot <- cif_npmle(Surv(time, status) ~ ., data = d)
    expect_equal(dot$groups, fit$groups)
    expect_equal(dot$atoms, fit$atoms)
    # strata() of survival gives its own labels
    expect_equal(cif_npmle(Surv(time, status) ~ strata(arm, sex), data = d)$atoms$mass, fit$atoms$mass)
})

test_that("na.action drops rows with a missing group or time, and print counts them", {
    d <- exact(40, seed = 3)
    d$arm <- rep(c("A", "B"), 20)
    d$arm[c(3, 8)] <- NA
    d$time[5] <- NA
    dropped <- cif_npmle(Surv(time, status) ~ arm, data = d)
    kept <- cif_npmle(Surv(time, status) ~ arm, data = d[-c(3, 5, 8), ])
    expect_equal(dropped$atoms, kept$atoms)
    expect_identical(dropped$dropped, 3L)
    expect_output(print(dropped), "3 rows left out for missing values (na.action)", fixed = TRUE)
    expect_equal(cif_npmle(Surv(time, status) ~ arm, data = d, na.action = na.exclude)$atoms, kept$atoms)
    e <- tryCatch(cif_npmle(Surv(time, status) ~ arm, data = d, na.action = na.fail), error = identity)
    expect_s3_class(e, "tilmar_input_error")
    expect_identical(conditionMessage(e), "missing values in object")
    # an NA end of an interval is an absent end, not a missing value
    i <- data.frame(l = c(NA, 1, 2), r = c(3, NA, 4))
    expect_identical(cif_npmle(Surv(l, r, type = "interval2") ~ 1, data = i)$dropped, 0L)
})

test_that("dates and durations come back as they went in", {
    d <- exact(50, seed = 4)
    start <- as.Date("2020-01-01")
    d$on <- start + round(d$time * 10)
    d$days <- as.difftime(round(d$time * 10), units = "days")
    by_date <- cif_npmle(Surv(on, status) ~ 1, data = d)
    by_days <- cif_npmle(Surv(days, status) ~ 1, data = d)
    a <- as.data.frame(by_date)
    expect_s3_class(a$right, "Date")
    expect_equal(as.numeric(a$right - start), as.numeric(as.data.frame(by_days)$right))
    expect_s3_class(as.data.frame(by_days)$right, "difftime")
    expect_equal(units(as.data.frame(by_days)$right), "days")
    when <- start + c(30, 100)
    expect_equal(unname(predict(by_date, when)), unname(predict(by_days, as.difftime(c(30, 100), units = "days"))))
    expect_equal(rownames(predict(by_date, when)), format(when))
    # a duration in other units is converted
    expect_equal(predict(by_days, as.difftime(c(30, 100) * 24, units = "hours")), predict(by_days, c(30, 100)),
                 ignore_attr = TRUE)
    expect_s3_class(summary(by_date, when)$time, "Date")
    expect_s3_class(quantile(by_date)$quantile, "Date")
    expect_s3_class(generics::glance(by_date)$last.time, "Date")
})

test_that("an unconverged fit warns at the fit and in every method", {
    expect_warning(fit <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis, cause = cause,
                                    max_iter = 2),
                          "cif_npmle: the estimate did not converge (iteration-limit after 2 iterations, certified gap ",
                          fixed = TRUE)
    tail <- "): its values are not the maximum-likelihood estimate; fit again with a larger max_iter"
    for (method in c("predict", "summary", "quantile", "print", "plot")) {
        pdf(NULL)
        w <- tryCatch(suppressMessages(capture.output(switch(method,
            predict = predict(fit, 10), summary = summary(fit, 10), quantile = quantile(fit),
            print = print(fit), plot = plot(fit)))), warning = identity)
        dev.off()
        expect_s3_class(w, "warning")
        expect_true(startsWith(conditionMessage(w), paste0(method, ": the estimate did not converge (iteration-limit")),
                    info = method)
        expect_true(endsWith(conditionMessage(w), tail), info = method)
    }
    expect_no_warning(predict(cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = breast_cosmesis,
                                        cause = cause), 10))
})

test_that("after a group's last observed time the incidence is NA unless extend = TRUE", {
    d <- exact(60, seed = 5)
    d$arm <- rep(c("A", "B"), 30)
    fit <- cif_npmle(Surv(time, status) ~ arm, data = d)
    last <- tapply(d$time, d$arm, max)
    expect_equal(fit$fits$lastTime, unname(as.vector(last)))
    t <- c(0, last[["A"]], last[["B"]], max(last) + 1)
    p <- predict(fit, t)
    expect_equal(unname(is.na(p[, "A:1"])), t > last[["A"]])
    expect_equal(unname(is.na(p[, "B:2"])), t > last[["B"]])
    carried <- predict(fit, t, extend = TRUE)
    expect_false(anyNA(carried))
    for (g in c("A", "B")) {
        columns <- paste0(g, ":", 1:2)
        expect_equal(carried[4, columns], predict(fit, last[[g]])[1, columns])
    }
    s <- summary(fit, t)
    expect_equal(is.na(s$cif), s$time > as.vector(last[as.character(s$group)]))
    expect_output(print(s), "NA: after the last observed time (summary(fit, times, extend = TRUE) carries the last value on)",
                  fixed = TRUE)
    expect_false(anyNA(summary(fit, t, extend = TRUE)$cif))
    # no times: an empty table
    none <- summary(fit, times = numeric(0))
    expect_equal(nrow(none), 0)
    expect_output(print(none), "(no times)", fixed = TRUE)
})

test_that("arguments that are not columns are refused in R's words or with how to write them", {
    d <- data.frame(l = c(1, 2, NA, 4), r = c(2, NA, 3, 6), cc = c(1, NA, 2, 1), status = 0:3, time = 1:4)
    f <- Surv(l, r, type = "interval2") ~ 1
    message_of <- function(expr) {
        e <- tryCatch(expr, error = identity)
        expect_s3_class(e, "tilmar_input_error")
        conditionMessage(e)
    }
    cases <- list(
        list(quote(cif_npmle(f, data = d, cause = "cc")),
             "cause = \"cc\" gives 1 value for 4 rows; a column is named without quotes: write cause = cc"),
        list(quote(cif_npmle(f, data = d, cause = c(1, 2))),
             "cause = c(1, 2) gives 2 values for 4 rows; cause takes one value per row: a column of data, or a vector as long"),
        list(quote(cif_npmle(f, data = d, cause = kk)), "object 'kk' not found"),
        list(quote(cif_npmle(f, data = d, cause = cc, weights = ww)), "object 'ww' not found"),
        list(quote(cif_npmle(Surv(l, r, type = "interval2") ~ arm, data = d, cause = cc)), "object 'arm' not found"),
        list(quote(cif_npmle(Surv(l, r, type = "interval2") ~ ., cause = cc)),
             "the right side of the formula has ., which stands for the other columns of data, and no data were given; name the grouping variables, such as ~ arm"),
        list(quote(cif_npmle(Surv(time, as.character(status)) ~ 1, data = d)),
             "as.character(status) holds labels; give censor = the label of a censored row, such as censor = \"censored\", or make as.character(status) a factor whose first level means censored"),
        list(quote(cif_npmle(Surv(time, status + 1) ~ 1, data = d)),
             "status + 1 has no 0 and the values 1, 2, 3, 4; give censor = the value that marks a censored row (censor = 1 for the coding 1 censored, 2 event)"),
        list(quote(cif_npmle(Surv(time, factor(status)) ~ 1, data = d, censor = "9")),
             "censor is \"9\", not a level of factor(status), whose levels are \"0\", \"1\", \"2\", \"3\""),
        list(quote(cif_npmle(f, data = d, censor = 0, cause = NULL)),
             "censor is 0, but no cause is given; censor names the value of cause = (or of the status of Surv(time, status)) that marks a censored row"),
        list(quote(cif_npmle(Surv(time, status) ~ 1, data = d, cause = cc)),
             "cause is given with Surv(time, status), whose status gives the causes already; drop cause =, or write Surv(left, right, type = \"interval2\") with cause ="))
    for (case in cases)
        expect_identical(message_of(eval(case[[1]])), case[[2]], info = deparse(case[[1]]))
    # an all-NA cause column is no cause at all: the rows' own message
    expect_identical(message_of(cif_npmle(f, data = transform(d, cc = NA), cause = cc)),
                     "row 1: r is 2 but cc is NA; an event needs its cause, and a subject event-free up to 1 is written l=1, r=NA")
})

# The rightmost device column where the picture has `colour` exactly.
last_column <- function(path, colour)
{
    img <- png::readPNG(path)
    rgb <- grDevices::col2rgb(colour)[, 1] / 255
    hit <- abs(img[, , 1] - rgb[1]) < 0.01 & abs(img[, , 2] - rgb[2]) < 0.01 & abs(img[, , 3] - rgb[3]) < 0.01
    max(which(colSums(hit) > 0))
}

test_that("the picture's curve ends at the last observed time, not at the last atom", {
    skip_if_not_installed("png")
    # follow-up to 80, the last atom ends at 60
    d <- rbind(breast_cosmesis, data.frame(left = 80, right = NA, cause = NA))
    fit <- cif_npmle(Surv(left, right, type = "interval2") ~ 1, data = d, cause = cause)
    expect_equal(fit$fits$lastTime, 80)
    expect_lt(max(fit$atoms$right), 80)
    path <- tempfile(fileext = ".png")
    png(path, width = 800, height = 500)
    plot(fit, boxes = FALSE, legend = FALSE, lwd = 5)
    expected <- grconvertX(80, "user", "device")
    beyond <- grconvertX(par("usr")[2], "user", "device")
    dev.off()
    drawn <- last_column(path, "#0072B2")
    expect_lte(abs(drawn - expected), 2)
    expect_gt(beyond - drawn, 10)
})

test_that("quantiles are where each curve's steps reach p", {
    d <- exact(80, seed = 6)
    fit <- cif_npmle(Surv(time, status) ~ 1, data = d)
    probs <- c(0.05, 0.1, 0.2, 0.3, 0.9)
    q <- quantile(fit, probs)
    expect_equal(names(q), c("cause", "prob", "quantile", "atom_left"))
    for (k in fit$causes) {
        a <- fit$atoms[fit$atoms$cause == k, ]
        for (p in probs) {
            first <- which(a$cif >= p)[1]
            got <- q[q$cause == k & q$prob == p, ]
            expect_equal(got$quantile, a$right[first], info = paste(k, p))
            expect_equal(got$atom_left, a$left[first], info = paste(k, p))
        }
    }
    expect_true(is.na(q$quantile[q$prob == 0.9][1]))
})

test_that("print states subjects, events per cause, censored, the outcome and the gap", {
    d <- exact(60, seed = 7)
    fit <- cif_npmle(Surv(time, status) ~ 1, data = d)
    n <- table(factor(d$status, 0:2))
    out <- capture.output(print(fit))
    expect_identical(out[4], sprintf("60 subjects: %d events (cause 1 %d, cause 2 %d), %d censored; %d distinct times, the last %s",
                                     n[2] + n[3], n[2], n[3], n[1], length(unique(d$time)), format(max(d$time))))
    expect_match(out[length(out)], "^  log-likelihood -[0-9.]+, certified gap [0-9.e+-]+ \\(converged, [0-9]+ iterations\\)$")
    many <- cif_npmle(Surv(time, status) ~ g, data = transform(d, g = seq_len(60) %% 15))
    expect_output(print(many, max_groups = 3), "... and 12 more groups", fixed = TRUE)
})

test_that("plot takes causes, conf.int, fun, add and lines; autoplot, tidy and glance follow", {
    d <- exact(60, seed = 8)
    d$arm <- rep(c("A", "B"), 30)
    fit <- cif_npmle(Surv(time, status) ~ arm, data = d, bootstrap = 20, threads = 1)
    pdf(NULL)
    on.exit(dev.off())
    expect_invisible(plot(fit, causes = "2", fun = "surv"))
    expect_invisible(plot(fit, conf.int = FALSE))
    expect_invisible(lines(fit, causes = 1, col = "grey"))
    e <- tryCatch(plot(fit, causes = "3"), error = identity)
    expect_identical(conditionMessage(e), "causes is \"3\"; the fit's causes are \"1\", \"2\"")
    skip_if_not_installed("broom")
    tidied <- generics::tidy(fit)
    expect_equal(tidied$estimate, fit$atoms$cif)
    expect_equal(tidied$conf.low, fit$atoms$lower)
    expect_equal(generics::glance(fit)$events, unname(rowSums(fit$events)))
    expect_equal(generics::glance(fit)$converged, c(TRUE, TRUE))
    skip_if_not_installed("ggplot2")
    p <- ggplot2::autoplot(fit)
    expect_s3_class(p, "ggplot")
    expect_silent(ggplot2::ggplot_build(p))
})
