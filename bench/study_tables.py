#!/usr/bin/env python3
"""Markdown tables of the bootstrap coverage study and of the permutation
test's level and power, from the CSV files the study programs write.

  study_tables.py coverage DIR OUT.md SAMPLES SAMPLES_LARGE B   (every DIR/*.csv)
  study_tables.py permutation CSV OUT.md SAMPLES P
  study_tables.py score CSV OUT.md SAMPLES P      (SAMPLES: the null cells')
"""
import csv
import math
import os
import sys
from collections import OrderedDict


DESIGNS = ["exact", "grid", "month", "current-status", "mixed-case", "mixture"]


def coverage(rows, out, samples, large, replicates):
    methods = list(OrderedDict.fromkeys(r["method"] for r in rows))
    cells = OrderedDict()
    for r in sorted(rows, key=lambda r: (DESIGNS.index(r["design"]), int(r["causes"]), int(r["n"]))):
        key = (r["design"], int(r["causes"]), int(r["n"]), int(r["cause"]), r["quartile"])
        cells.setdefault(key, {})[r["method"]] = r
    cover = lambda r: int(r["covered"]) / int(r["samples"])
    lines = []
    lines.append("# Coverage of the pointwise 95% intervals\n")
    lines.append("Written by `bench/coverage_study.sh` (programs `bench/CoverageStudy.cpp`, "
                 "`bench/StudySamples.cpp`); rerun it to reproduce every number. %d samples per cell (%d at "
                 "n = 10000), B = %d replicates per size and sample, seeded.\n" % (samples, large, replicates))
    lines.append("True cumulative incidence functions: F_k(t) = p_k (1 - exp(-rate_k t)); K = 1: p = 0.6, rate 1; "
                 "K = 2: p = (0.4, 0.3), rates (1, 0.5); K = 3: p = (0.3, 0.25, 0.15), rates (1, 0.5, 2); the "
                 "rest never fails. Designs: `exact` the event time itself, or right censoring at a time uniform "
                 "on (0, 5) when that comes first; `grid` visits at the quarter years 0.25, ..., 5, each attended "
                 "with probability 0.2; `month` 1 to 4 visits uniform on (0, 5), each at the end of its month; "
                 "`current-status` one inspection uniform on (0, 5); `mixed-case` 1 to 4 inspections uniform on "
                 "(0, 5); `mixture` each row exact, current status or mixed case with probability 1/3. Evaluated "
                 "at the quartiles of each F_k (where F_k reaches 25/50/75% of p_k); on `grid` and `month` at "
                 "the grid time nearest to the quartile, where the estimate is identified.\n")
    lines.append("Methods (`include/tilmar/Bootstrap.h`): `adaptive` is the default, the closed-form "
                 "Aalen–Johansen interval (log scale, as R's survfit) on `exact` and subsampling everywhere else "
                 "(sizes n^0.7 and n^0.8, the rate estimated from them, the symmetric interval from n^0.8 on the "
                 "arcsine-square-root scale); "
                 "`m-out-of-n` is the earlier default (m = round(n^0.7), rescaled at the cube-root rate, the "
                 "basic interval); on `exact`, `subsampling` shows what the default off exact data does there "
                 "and `n-out-of-n` is the basic bootstrap.\n")
    lines.append("Which interval for which design, and why (the candidates' study is in "
                 "`docs/bootstrap-and-comparison.md`): on exact times with right censoring the closed form, the "
                 "Aalen–Johansen estimate's own interval, exact and without replicates; on every other design "
                 "subsampling at the rate the data show, since no fixed rate fits grids (root n), continuous "
                 "inspection (cube root) and the mixed designs between them; its interval symmetric on the "
                 "arcsine-square-root scale, because on the raw scale it missed almost only above the truth "
                 "where a cause's incidence is small, and the log scale over-corrected (a quarter of the cells "
                 "above 0.97).\n")
    se = math.sqrt(0.95 * 0.05 / samples)
    lines.append("Monte Carlo standard error of a coverage near 0.95: %.3f (%.3f at n = 10000). Coverages outside "
                 "0.93-0.97 are in **bold**; `width` is the mean width of the interval, `rate` the mean (sd) of "
                 "the rate the default estimated (1/2 for the closed form); `above`, in the CSV files, counts the misses with "
                 "the truth above the interval.\n" % (se, math.sqrt(0.95 * 0.05 / large)))

    # Summary per design and n.
    lines.append("## Summary: the default interval\n")
    lines.append("| design | n | coverage, min-max | cells in 0.93-0.97 | mean rate (sd) | cells short of 0.93 | "
                 "cells above 0.97 |")
    lines.append("|---|---|---|---|---|---|---|")
    for design in DESIGNS:
        for n in (500, 2000, 10000):
            sel = [(key, by["adaptive"]) for key, by in cells.items()
                   if key[0] == design and key[2] == n and "adaptive" in by]
            if not sel:
                continue
            cs = [cover(r) for _, r in sel]
            inside = sum(1 for c in cs if 0.93 <= c <= 0.97)
            rates = OrderedDict(((key[1]), (r["mean_rate"], r["sd_rate"])) for key, r in sel)
            rate = ", ".join("K=%d %.3f (%.3f)" % (K, float(m), float(sd)) for K, (m, sd) in rates.items())
            named = lambda keep: "; ".join("K=%d c%d q%s %.3f" % (key[1], key[3], key[4], cover(r))
                                           for key, r in sel if keep(cover(r))) or "none"
            lines.append("| %s | %d | %.3f-%.3f | %d of %d | %s | %s | %s |" % (
                design, n, min(cs), max(cs), inside, len(cs), rate, named(lambda c: c < 0.93),
                named(lambda c: c > 0.97)))
    lines.append("")
    for other in ("subsampling", "n-out-of-n"):
        for n in (500, 2000, 10000):
            exact = [by for key, by in cells.items()
                     if key[0] == "exact" and key[2] == n and other in by and "adaptive" in by]
            ratios = [float(by[other]["mean_width"]) / float(by["adaptive"]["mean_width"]) for by in exact
                      if float(by["adaptive"]["mean_width"]) > 0]
            if ratios:
                lines.append("On `exact`, n = %d: %s's mean width over the closed form's %.2f to %.2f (mean %.2f, "
                             "%d cells)." % (n, other, min(ratios), max(ratios), sum(ratios) / len(ratios),
                                             len(ratios)))
    lines.append("")

    lines.append("## Every cell\n")
    header = "| design | K | n | cause | quartile | time | truth | " + " | ".join(
        "%s | width" % m for m in methods) + " |"
    lines.append(header)
    lines.append("|" + "---|" * (header.count("|") - 1))
    for key, by in cells.items():
        design, K, n, cause, q = key
        first = next(iter(by.values()))
        entries = []
        for m in methods:
            if m not in by:
                entries.append(" | ")
                continue
            c = cover(by[m])
            text = "%.3f" % c
            entries.append("%s | %.4f" % ("**%s**" % text if c < 0.93 or c > 0.97 else text,
                                         float(by[m]["mean_width"])))
        lines.append("| %s | %d | %d | %d | %s | %s | %s | %s |" % (
            design, K, n, cause, q, first["time"], first["truth"], " | ".join(entries)))
    lines.append("")
    open(out, "w").write("\n".join(lines))


def permutation(rows, out, samples, permutations):
    lines = []
    lines.append("# Level and power of the permutation likelihood-ratio test\n")
    lines.append("Written by `bench/permutation_study.sh` (program `bench/PermutationStudy.cpp`); rerun it to "
                 "reproduce every number. %s samples per cell, P = %s permutations, test at 5%%, seeded.\n"
                 % (samples, permutations))
    lines.append("Two groups of n/2 rows each, K = 2. Group 1: F_k(t) = p_k (1 - exp(-rate_k t)), p = (0.4, 0.3), "
                 "rates (1, 0.5). Group 2: `null` the same law; `shift` cause 1 later by 0.5, "
                 "F_1(t) = 0.4 (1 - exp(-(t - 0.5))) for t > 0.5; `mix` the cause mix changed with the same "
                 "total, p = (0.3, 0.4). Inspections as in the coverage study. The chi-squared test is Pearson's "
                 "on the 2 x 3 table of groups by observed outcome (cause 1, cause 2, no event), 2 df, which "
                 "ignores the intervals.\n")
    se = math.sqrt(0.05 * 0.95 / samples)
    lines.append("Monte Carlo standard error of a rejection rate near 0.05: %.4f.\n" % se)
    lines.append("| scenario | inspection | n | LR permutation test | chi-squared on cause counts |")
    lines.append("|---|---|---|---|---|")
    for r in rows:
        s = int(r["samples"])
        lines.append("| %s | %s | %s | %.3f | %.3f |" % (r["scenario"], r["inspection"], r["n"],
                                                        int(r["lr_rejected"]) / s, int(r["chisq_rejected"]) / s))
    lines.append("")
    open(out, "w").write("\n".join(lines))


def score(rows, out, samples, permutations):
    lines = []
    lines.append("# Level and power of the comparison's tests\n")
    lines.append("Written by `bench/score_test_study.sh` (program `bench/ScoreTestStudy.cpp`); rerun it to "
                 "reproduce every number. Test at 5%%, P = %s permutations for every permutation p-value (the "
                 "same permutations for every test of a sample), seeded; the samples per cell are in the table."
                 "\n" % permutations)
    lines.append("Two groups of n/2 subjects, K = 2. Group 1: F_k(t) = p_k (1 - exp(-rate_k t)), p = (0.4, 0.3), "
                 "rates (1, 0.5). Group 2: `null` the same law, seen the same way; `schedule` the same law seen "
                 "more often (current status at 5 sqrt(U) instead of 5 U, mixed case 2 to 8 inspections instead "
                 "of 1 to 4, visits every 0.25 instead of 0.5, exact times censored uniformly on (0, 3) instead "
                 "of (0, 6)); `shift` cause 1 later by 0.5 (the same plateau); `stretch` every event time twice "
                 "as long, rates (0.5, 0.25); `mix` the cause mix changed with the same total, p = (0.3, 0.4); "
                 "`crossing` cause 1 earlier but less often, p_1 = 0.3 at rate 2.5 (above group 1's curve up to "
                 "t = 1.3, below after). Designs: `current-status` one inspection uniform on (0, 5); `mixed-case` "
                 "1 to 4 inspections uniform on (0, 5); `grid` visits at 0.5, 1, ..., 5, each kept with "
                 "probability 0.7; `exact` the event time, right-censored uniformly on (0, 6).\n")
    lines.append("Columns: the permutation p-value of the global score test (`logrank`, `peto`), the same "
                 "statistic's chi-square p-value (`chisq`), the permutation p-value of cause 1's own test "
                 "(`cause 1`), the permutation likelihood-ratio test (`lr`), and Pearson's chi-squared test on "
                 "the 2 x 3 table of groups by observed outcome (`counts`, 2 df), which ignores the times.\n")
    sizes = sorted({int(r["samples"]) for r in rows}, reverse=True)
    lines.append("Monte Carlo standard error of a rejection rate near 0.05: %s.\n" % ", ".join(
        "%.4f with %d samples" % (math.sqrt(0.05 * 0.95 / size), size) for size in sizes))
    lines.append("| scenario | design | n | samples | logrank | logrank chisq | logrank cause 1 | peto | peto chisq "
                 "| peto cause 1 | lr | counts |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    columns = ["logrank", "logrank_chisq", "logrank_cause1", "peto", "peto_chisq", "peto_cause1", "lr",
               "counts_chisq"]
    for r in rows:
        s = int(r["samples"])
        cells = ["%.3f" % (int(r[c]) / s) if r[c] != "" else "" for c in columns]
        lines.append("| %s | %s | %s | %d | %s |" % (r["scenario"], r["design"], r["n"], s, " | ".join(cells)))
    lines.append("")
    open(out, "w").write("\n".join(lines))


def main():
    kind, path, out = sys.argv[1:4]
    if kind == "coverage":
        rows = []
        for name in sorted(os.listdir(path)):
            if name.endswith(".csv"):
                rows += list(csv.DictReader(open(os.path.join(path, name))))
        samples, large, replicates = (int(v) for v in sys.argv[4:7])
        coverage(rows, out, samples, large, replicates)
    else:
        samples, count = sys.argv[4:6]
        rows = list(csv.DictReader(open(path)))
        {"permutation": permutation, "score": score}[kind](rows, out, int(samples), int(count))


if __name__ == "__main__":
    main()
