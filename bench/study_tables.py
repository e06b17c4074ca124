#!/usr/bin/env python3
"""Markdown tables of the bootstrap coverage study and of the permutation
test's level and power, from the CSV files the study programs write.

  study_tables.py coverage CSV OUT.md SAMPLES B
  study_tables.py permutation CSV OUT.md SAMPLES P
  study_tables.py score CSV OUT.md SAMPLES P      (SAMPLES: the null cells')
"""
import csv
import math
import sys
from collections import OrderedDict


def coverage(rows, out, samples, replicates):
    schemes = list(OrderedDict.fromkeys(r["scheme"] for r in rows))
    cells = OrderedDict()
    for r in rows:
        key = (r["inspection"], int(r["causes"]), int(r["n"]), int(r["cause"]), r["quartile"])
        cells.setdefault(key, {})[r["scheme"]] = r
    lines = []
    lines.append("# Coverage of the pointwise 95% bootstrap intervals\n")
    lines.append("Written by `bench/coverage_study.sh` (programs `bench/CoverageStudy.cpp`, "
                 "`bench/StudySamples.cpp`); rerun it to reproduce every number. %s samples per cell, "
                 "B = %s replicates per scheme and sample, seeded.\n" % (samples, replicates))
    lines.append("True cumulative incidence functions: F_k(t) = p_k (1 - exp(-rate_k t)); "
                 "K = 2: p = (0.4, 0.3), rates (1, 0.5); K = 3: p = (0.3, 0.25, 0.15), rates (1, 0.5, 2); "
                 "the rest never fails. Current status: one inspection, uniform on (0, 5). Mixed case: 1 to 4 "
                 "inspections (equally likely), uniform on (0, 5). Evaluated at the quartiles of each F_k "
                 "(where F_k reaches 25/50/75% of p_k).\n")
    lines.append("Schemes: `n` is n out of n with the basic interval [2F̂ - q*_{0.975}, 2F̂ - q*_{0.025}]; "
                 "`m=...` is m out of n with the rescaled interval [F̂ - (m/n)^(1/3) q_{0.975}, "
                 "F̂ - (m/n)^(1/3) q_{0.025}], q the quantiles of F*_m - F̂. Both cut to [0, 1] and widened "
                 "to hold F̂.\n")
    se = math.sqrt(0.95 * 0.05 / samples)
    lines.append("Monte Carlo standard error of a coverage near 0.95: %.3f. Entries outside 0.93-0.97 are in "
                 "**bold**. Last column: mean width of the interval for the default scheme (m = n^0.7).\n" % se)
    header = "| inspection | K | n | cause | quartile | " + " | ".join(schemes) + " | width (m=n^0.7) |"
    lines.append(header)
    lines.append("|" + "---|" * (header.count("|") - 1))
    for key, by in cells.items():
        inspection, K, n, cause, q = key
        entries = []
        for s in schemes:
            r = by[s]
            c = int(r["covered"]) / int(r["samples"])
            text = "%.3f" % c
            entries.append("**%s**" % text if c < 0.93 or c > 0.97 else text)
        width = float(by["m=n^0.7"]["mean_width"]) if "m=n^0.7" in by else float("nan")
        lines.append("| %s | %d | %d | %d | %s | %s | %.3f |" % (inspection, K, n, cause, q, " | ".join(entries), width))
    lines.append("")
    # Summary: mean coverage per scheme over the interior quartile (0.50)
    # and over all quartiles, for n >= 1000.
    lines.append("## Summary, n >= 1000\n")
    lines.append("| scheme | mean coverage, median quartile | mean coverage, all quartiles | cells in 0.93-0.97 | "
                 "replicates left out |")
    lines.append("|---|---|---|---|---|")
    for s in schemes:
        sel = [by[s] for key, by in cells.items() if key[2] >= 1000]
        mid = [int(r["covered"]) / int(r["samples"]) for r in sel if r["quartile"] == "0.50"]
        every = [int(r["covered"]) / int(r["samples"]) for r in sel]
        inside = sum(1 for c in every if 0.93 <= c <= 0.97)
        left = sum(int(r["left_out"]) for r in sel if r["cause"] == "1" and r["quartile"] == "0.25")
        lines.append("| %s | %.3f | %.3f | %d of %d | %d |" % (s, sum(mid) / len(mid), sum(every) / len(every),
                                                           inside, len(every), left))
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
    kind, path, out, samples, count = sys.argv[1:6]
    rows = list(csv.DictReader(open(path)))
    {"coverage": coverage, "permutation": permutation, "score": score}[kind](rows, out, int(samples), int(count))


if __name__ == "__main__":
    main()
