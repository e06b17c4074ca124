"""The counted table of a GROUP BY gives the estimate of the raw rows, to
the byte: from pandas and from SQLite."""

import sqlite3

import numpy as np
import pandas as pd

import tilmar

KEYS = ["left", "right", "cause"]


def raw_rows():
    rng = np.random.default_rng(2026)
    n = 5000
    left = np.floor(rng.uniform(0, 24, n))
    right = left + 1 + np.floor(rng.exponential(4, n))
    cause = rng.integers(1, 4, n).astype(float)
    open_right = rng.uniform(size=n) < 0.3
    right[open_right] = np.nan
    cause[open_right] = np.nan
    left[rng.uniform(size=n) < 0.1] = np.nan  # events by right
    left[np.isnan(left) & np.isnan(right)] = 3.0
    exact = rng.uniform(size=n) < 0.05
    right[exact & ~np.isnan(left) & ~np.isnan(right)] = left[exact & ~np.isnan(left) & ~np.isnan(right)]
    return pd.DataFrame({"left": left, "right": right, "cause": cause}).sample(frac=1, random_state=1)


def test_pandas_and_sqlite_counts_give_the_raw_estimate():
    raw = raw_rows()
    expected = tilmar.cif_npmle(raw).table.to_csv().encode()

    # NaN is a key of its own: groupby drops it unless dropna=False.
    counts = raw.groupby(KEYS, dropna=False).size().reset_index(name="n")
    assert len(counts) < len(raw) / 4
    assert tilmar.cif_npmle(counts, weights="n").table.to_csv().encode() == expected

    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE obs (left REAL, right REAL, cause INTEGER)")
    db.executemany("INSERT INTO obs VALUES (?, ?, ?)",
                   [tuple(None if pd.isna(v) else v for v in row) for row in raw.itertuples(index=False)])
    counted = pd.read_sql_query("SELECT left, right, cause, COUNT(*) AS n FROM obs GROUP BY left, right, cause",
                                db)
    assert tilmar.cif_npmle(counted, weights="n").table.to_csv().encode() == expected
