#!/usr/bin/python3
"""cif_npmle against tilmar-exact on the same rows: generates ROWS rows
under mixed-case interval censoring (as bench/r-vs-cli.R: two causes,
inspections on whole days) or, with --design exact, exact times with right
censoring; writes them as CSV and times, interleaved, REPEAT times each:

    tilmar-exact FILE.csv -o /dev/null -q        (reading the CSV included)
    tilmar.cif_npmle on the DataFrame in memory  (pandas.read_csv timed apart)

and reports the best of each, their ratio, both log-likelihoods, and the
memory one cif_npmle takes beside the size of the columns (the core holds
one copy of them, besides its reduction).

    PYTHONPATH=build/python /usr/bin/python3 bench/python-vs-cli.py \\
        [--rows N] [--cli build/tilmar-exact] [--repeat R] [--design mixed|exact] [--causes K]
"""

import argparse
import gc
import json
import os
import subprocess
import tempfile
import time
import tracemalloc

import numpy as np
import pandas as pd

import tilmar


def mixed_case(n, causes, rng):
    event = rng.exponential(400, n)
    cause = rng.choice(np.arange(1, causes + 1), n, p=np.arange(causes + 1, 1, -1) / np.arange(causes + 1, 1, -1).sum())
    first = rng.integers(1, 61, n).astype(float)
    gap = rng.integers(30, 121, n).astype(float)
    visits = rng.integers(1, 7, n)
    last = first + gap * (visits - 1)
    after = first + gap * np.ceil((event - first) / gap)
    left = np.where(event > last, last, np.where(event <= first, np.nan, after - gap))
    right = np.where(event > last, np.nan, np.where(event <= first, first, after))
    return pd.DataFrame({"left": left, "right": right, "cause": np.where(event > last, np.nan, cause)})


def exact_times(n, causes, rng):
    event = np.round(rng.exponential(400, n), 6)
    censor = np.round(rng.uniform(0, 1200, n), 6)
    seen = event <= censor
    time_ = np.where(seen, event, censor)
    cause = rng.integers(1, causes + 1, n)
    return pd.DataFrame({"left": time_, "right": np.where(seen, time_, np.nan),
                         "cause": np.where(seen, cause, np.nan)})


def status_mib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def memory_of_one_fit(data):
    """The peak of the resident set during one cif_npmle above the resident
    set before it (Linux: the peak is reset through /proc/self/clear_refs),
    and the peak of what numpy and Python allocate during it (tracemalloc:
    copies made on the Python side)."""
    gc.collect()
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = status_mib("VmRSS")
    tracemalloc.start()
    tilmar.cif_npmle(data)
    _, python_peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return status_mib("VmHWM") - before, python_peak / 2**20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--cli", default="./build/tilmar-exact")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--design", choices=["mixed", "exact"], default="mixed")
    parser.add_argument("--causes", type=int, default=2)
    args = parser.parse_args()
    rng = np.random.default_rng(20240611)
    data = (mixed_case if args.design == "mixed" else exact_times)(args.rows, args.causes, rng)
    growth, python_peak = memory_of_one_fit(data)

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "rows.csv")
        data.to_csv(path, index=False, na_rep="NA")
        summary = os.path.join(tmp, "summary.json")
        cli, read, py = [], [], []
        for _ in range(args.repeat):
            start = time.perf_counter()
            subprocess.run([args.cli, path, "-o", "/dev/null", "-q"], check=True)
            cli.append(time.perf_counter() - start)
            start = time.perf_counter()
            pd.read_csv(path, float_precision="round_trip")
            read.append(time.perf_counter() - start)
            start = time.perf_counter()
            fit = tilmar.cif_npmle(data)
            py.append(time.perf_counter() - start)
        subprocess.run([args.cli, path, "-o", "/dev/null", "-q", "--summary", summary], check=True)
        with open(summary) as f:
            exact_summary = json.load(f)["fits"][0]

    columns = sum(data[c].to_numpy().nbytes for c in data.columns) / 2**20
    facts = fit.summary["fits"][0]
    print(f"design {args.design}, rows {args.rows}, causes {args.causes}, grid {facts['grid']}, "
          f"classes {facts['classes']}, atoms {len(fit.table)}, iterations {facts['iterations']}")
    print(f"tilmar-exact (CSV read included): {min(cli):.3f} s")
    print(f"pandas.read_csv alone:            {min(read):.3f} s")
    print(f"cif_npmle on the DataFrame:       {min(py):.3f} s")
    print(f"ratio cif_npmle / tilmar-exact:   {min(py) / min(cli):.2f}")
    print(f"log-likelihood: python {facts['log_likelihood']!r}, tilmar-exact {exact_summary['log_likelihood']!r}")
    print(f"columns {columns:.1f} MiB; during one cif_npmle the resident set grows by at most {growth:.1f} MiB, "
          f"of which numpy and Python allocate {python_peak:.1f} MiB")


if __name__ == "__main__":
    main()
