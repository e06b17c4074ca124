"""Bootstrap bands and the permutation test: the numbers of tilmar-exact,
whatever the threads; solves that let other Python threads run, and that
Ctrl-C stops."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import tilmar
from conftest import SOURCE, assert_same_table, read_table

MIXED = SOURCE / "examples" / "mixed-case-3causes.csv"


def test_bands_are_tilmar_exacts_for_any_threads(exact, tmp_path):
    columns, summary = exact(MIXED, "--bootstrap", "40", "--interval", "m-out-of-n", "--seed", "11", "--threads", "1",
                             tmp=tmp_path)
    data = read_table(MIXED)
    for threads in (1, 4):
        fit = tilmar.cif_npmle(data, bootstrap=40, seed=11, threads=threads)
        assert_same_table(fit, columns)
        assert fit.summary == summary
    table = fit.table
    assert (table.lower <= table.cif).all() and (table.cif <= table.upper).all()


def test_bands_at_times_hold_the_estimate():
    fit = tilmar.cif_npmle(read_table(MIXED), bootstrap=30, scheme="n", seed=3)
    times = [5.0, 17.5, 30.0]
    bands = fit.bands(times)
    assert list(bands.columns) == ["cause", "time", "cif", "lower", "upper"]
    assert len(bands) == 3 * len(times)
    wide = fit.predict(times)
    for _, row in bands.iterrows():
        assert row.cif == wide.loc[row.time, row.cause]
        assert row.lower <= row.cif <= row.upper


@pytest.mark.parametrize("statistic", ["logrank", "peto", "lr"])
def test_the_comparison_is_tilmar_exacts(statistic, exact, tmp_path):
    data = read_table(MIXED)
    data["arm"] = np.where(np.arange(len(data)) % 2 == 0, "x", "y")
    path = tmp_path / "arms.csv"
    data.to_csv(path, index=False)
    _, summary = exact(path, "--group", "arm", "--compare", "49", "--statistic", statistic, "--seed", "5",
                       tmp=tmp_path)
    result = tilmar.cif_test(data, group="arm", permutations=49, seed=5, statistic=statistic)
    expected = summary["comparison"]
    assert result.test == expected["test"] == statistic
    for key in ("statistic", "p_value", "p_value_se", "seed", "left_out"):
        assert getattr(result, key) == expected[key], key
    if statistic == "lr":
        fits = {fit["group"]: fit["log_likelihood"] for fit in summary["fits"]}
        assert result.loglik["x"] + result.loglik["y"] >= result.loglik["pooled"]
        assert abs(result.loglik["x"] - fits["x"]) < 1e-9 * abs(fits["x"])
        assert result.causes.empty
    else:
        assert (result.df, result.asymptotic_p_value) == (expected["df"], expected["asymptotic_p_value"])
        for row, cause in zip(result.causes.itertuples(), expected["causes"]):
            assert row.cause == cause["cause"]
            for key in ("statistic", "df", "p_value", "p_value_se", "asymptotic_p_value"):
                assert getattr(row, key) == cause[key], key
            assert list(result.observed.loc[row.cause]) == cause["observed"]
            assert list(result.expected.loc[row.cause]) == cause["expected"]


# A bootstrap of a few minutes: 20000 rows of mixed-case data.
LONG_RUN = """
import numpy as np, pandas as pd, tilmar
rng = np.random.default_rng(1)
n = 20000
left = np.floor(rng.uniform(0, 30, n))
right = left + 1 + np.floor(rng.uniform(0, 10, n))
cause = rng.integers(1, 4, n).astype(float)
right[::5] = np.nan
cause[::5] = np.nan
data = pd.DataFrame({"left": left, "right": right, "cause": cause})
"""


def test_solves_let_other_threads_run():
    namespace = {}
    exec(LONG_RUN, namespace)
    data = namespace["data"]
    worker = threading.Thread(target=lambda: tilmar.cif_npmle(data, bootstrap=1000, threads=1))
    start = time.monotonic()
    worker.start()
    ticks = [start]
    while worker.is_alive():
        sum(range(1000))
        ticks.append(time.monotonic())
    worker.join()
    # A solve that held the GIL would have stopped this loop for as long as
    # it ran.
    took = ticks[-1] - start
    assert took > 0.05
    assert max(np.diff(ticks)) < 0.25 * took


def test_ctrl_c_interrupts_a_bootstrap():
    script = LONG_RUN + textwrap.dedent("""
        import sys
        print("started", flush=True)
        try:
            tilmar.cif_npmle(data, bootstrap=100000, threads=2)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(3)
        """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=env)
    assert child.stdout.readline().strip() == "started"
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    try:
        out, _ = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        raise AssertionError("the bootstrap did not stop at SIGINT")
    assert child.returncode == 3 and out.strip() == "interrupted"
