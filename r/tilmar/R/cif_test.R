#' Permutation tests of equal cumulative incidence functions in the groups:
#' see man/cif_test.Rd.
cif_test <- function(formula, data, cause, weights, subset, na.action, censor,
                     statistic = c("peto", "logrank", "lr"), permutations = 999, seed = NULL, threads = NULL)
{
    call <- match.call()
    if (!is.character(statistic) || length(statistic) < 1L || anyNA(statistic) ||
        !(statistic[1L] %in% c("logrank", "peto", "lr")))
        input_error(sprintf("statistic is %s; statistic is the test: \"peto\", \"logrank\" or \"lr\"",
                            shown(statistic)), call)
    statistic <- statistic[1L]
    permutations <- check_count(permutations, "permutations", lower = 1,
                                what = "the number of permutations of the group labels: a whole number >= 1")
    seed <- check_seed(seed)
    threads <- check_threads(threads)
    rows <- observation_frame(call, formula, missing(data), if (!missing(data)) data, parent.frame())
    out <- .Call(tilmar_compare, rows$left, rows$right, rows$cause, rows$weight, rows$group,
                 rows$cause_names, rows$group_names, rows$row_number, rows$columns, permutations, seed, threads,
                 statistic)
    if (!is.null(out$error))
        input_error(out$error, call)
    if (!out$converged)
        warning(out$message, call. = FALSE)

    group_term <- attr(terms(stats::as.formula(call("~", formula[[3L]]))), "term.labels")
    data_name <- paste(shown_expr(formula[[2L]]), "by", group_term)
    if (!is.null(call$cause))
        data_name <- paste0(data_name, ", cause ", shown_expr(call$cause))
    common <- list(p.value = out$pValue, data.name = data_name, p.value.se = out$pValueSE, seed = out$seed,
                   permutations = permutations, left.out = out$leftOut)
    if (statistic == "lr") {
        test <- c(list(statistic = c(LR = out$statistic), parameter = c(permutations = permutations),
                       method = "Permutation likelihood-ratio test of equal cumulative incidence functions",
                       resolution = out$resolution,
                       logLik = c(pooled = out$pooledLogLik, stats::setNames(out$groupLogLik, rows$group_names))),
                  common)
    } else {
        causes <- out$causes
        names <- if (length(rows$cause_names)) rows$cause_names else as.character(seq_along(causes$statistic))
        dims <- list(rows$group_names, names)
        test <- c(list(statistic = c(`X-squared` = out$statistic), parameter = c(df = out$df),
                       method = paste(if (statistic == "logrank") "Log-rank" else "Peto-Prentice",
                                      "score test of equal cumulative incidence functions, by permutation"),
                       p.value.asymptotic = if (is.nan(out$asymptoticPValue)) NA_real_ else out$asymptoticPValue,
                       causes = data.frame(cause = names, statistic = causes$statistic, df = causes$df,
                                           p.value = causes$pValue, p.value.se = causes$pValueSE,
                                           p.value.asymptotic = causes$asymptoticPValue),
                       observed = structure(causes$observed, dimnames = dims),
                       expected = structure(causes$expected, dimnames = dims),
                       logLik = c(pooled = out$pooledLogLik)),
                  common)
    }
    test <- test[c("statistic", "parameter", "p.value", "method", "data.name",
                   setdiff(names(test), c("statistic", "parameter", "p.value", "method", "data.name")))]
    structure(test, class = c("tilmar_cif_test", "htest"))
}

#' The htest, then the permutations and, for the score tests, the
#' chi-square p-value and the per-cause table.
print.tilmar_cif_test <- function(x, digits = getOption("digits"), ...)
{
    NextMethod()
    cat(sprintf("p-value from %d permutations (Monte Carlo standard error %s)", x$permutations,
                format(x$p.value.se, digits = max(1L, digits - 3L))))
    if (!is.null(x$p.value.asymptotic))
        cat(sprintf("; chi-square p-value %s", format.pval(x$p.value.asymptotic, digits = max(1L, digits - 3L))))
    cat("\n")
    if (!is.null(x$causes)) {
        cat("Per cause:\n")
        shown <- x$causes[c("cause", "statistic", "df", "p.value", "p.value.asymptotic")]
        names(shown) <- c("cause", "X-squared", "df", "p-value", "chi-square p")
        shown[[2L]] <- format(shown[[2L]], digits = max(1L, digits - 3L))
        shown[[5L]] <- format.pval(shown[[5L]], digits = max(1L, digits - 3L))
        print(shown, row.names = FALSE)
        cat("\n")
    }
    invisible(x)
}
