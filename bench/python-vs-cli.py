#!/usr/bin/python3
"""cif_npmle against tilmar-exact on the same rows: generates ROWS rows
under mixed-case interval censoring (as bench/r-vs-cli.R: inspections on
whole days), or with --design continuous (inspections at continuous times),
overlap (wide overlapping intervals) or exact (exact times with right
censoring); writes them as CSV and times, interleaved, REPEAT times each:

    tilmar-exact FILE.csv -o /dev/null -q        (reading the CSV included)
    tilmar.cif_npmle on the DataFrame in memory  (pandas.read_csv timed apart)

and reports the best of each, their ratio, both log-likelihoods, and the
memory one cif_npmle takes beside the size of the columns (the core holds
one copy of them, besides its reduction).

    PYTHONPATH=build/python /usr/bin/python3 bench/python-vs-cli.py \\
        [--rows N] [--cli build/tilmar-exact] [--repeat R] [--design mixed|continuous|overlap|exact] [--causes K]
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


def continuous(n, causes, rng):
    """Mixed case with inspections at continuous times: the grid as large as
    the rows allow."""
    event = rng.exponential(400, n)
    cause = rng.integers(1, causes + 1, n)
    first = rng.uniform(1, 60, n)
    gap = rng.uniform(30, 120, n)
    visits = rng.integers(1, 7, n)
    last = first + gap * (visits - 1)
    after = first + gap * np.ceil((event - first) / gap)
    left = np.where(event > last, last, np.where(event <= first, np.nan, after - gap))
    right = np.where(event > last, np.nan, np.where(event <= first, first, after))
    return pd.DataFrame({"left": np.round(left, 6), "right": np.round(right, 6),
                         "cause": np.where(event > last, np.nan, cause)})


def overlap(n, causes, rng):
    """Heavy overlap: every event known only to a wide interval, on whole days."""
    event = rng.uniform(0, 1000, n)
    left = np.floor(np.maximum(0, event - rng.uniform(0, 300, n)))
    right = np.ceil(event + rng.uniform(0, 300, n))
    censored = rng.uniform(size=n) < 0.2
    cause = rng.integers(1, causes + 1, n).astype(float)
    right[censored] = np.nan
    cause[censored] = np.nan
    return pd.DataFrame({"left": left, "right": right, "cause": cause})


def exact_times(n, causes, rng):
    event = np.round(rng.exponential(400, n), 6)
    censor = np.round(rng.uniform(0, 1200, n), 6)
    seen = event <= censor
    time_ = np.where(seen, event, censor)
    cause = rng.integers(1, causes + 1, n)
    return pd.DataFrame({"left": time_, "right": np.where(seen, time_, np.nan),
                         "cause": np.where(seen, cause, np.nan)})


DESIGNS = {"mixed": mixed_case, "continuous": continuous, "overlap": overlap, "exact": exact_times}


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
    parser.add_argument("--design", choices=sorted(DESIGNS), default="mixed")
    parser.add_argument("--causes", type=int, default=2)
    args = parser.parse_args()
    rng = np.random.default_rng(20240611)
    data = DESIGNS[args.design](args.rows, args.causes, rng)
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
