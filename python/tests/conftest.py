"""What the package's tests share: tilmar-exact (TILMAR_EXACT), the source
tree (TILMAR_SOURCE), the shipped examples read with every digit, and the
estimate table and summary of a run of tilmar-exact."""

import csv
import glob
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

SOURCE = Path(os.environ.get("TILMAR_SOURCE", Path(__file__).resolve().parents[2]))
EXAMPLES = sorted(glob.glob(str(SOURCE / "examples" / "*.csv")))


def read_table(path, **options):
    """A table as tilmar-exact reads it: every number to the last digit."""
    return pd.read_csv(path, float_precision="round_trip", **options)


@pytest.fixture(scope="session")
def exact():
    """Runs tilmar-exact on a CSV file; returns its estimate table (a dict of
    columns: text for group and cause, floats for the rest) and its summary."""
    binary = os.environ.get("TILMAR_EXACT")
    if not binary or not os.path.exists(binary):
        pytest.skip("TILMAR_EXACT does not name the built tilmar-exact")

    def run(path, *options, tmp):
        summary = Path(tmp) / "summary.json"
        done = subprocess.run([binary, "-q", "--summary", str(summary), *options, str(path)],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        rows = list(csv.reader(done.stdout.splitlines()))
        columns = {name: [row[i] for row in rows[1:]] for i, name in enumerate(rows[0])}
        for name in columns:
            if name not in ("group", "cause"):
                columns[name] = np.array([float(v) for v in columns[name]])
        return columns, json.loads(summary.read_text())

    return run


def assert_same_table(fit, columns):
    """The fit's table holds the very doubles of tilmar-exact's table."""
    table = fit.table
    assert list(table.columns) == list(columns)
    for name, values in columns.items():
        if name in ("group", "cause"):
            assert [str(v) for v in table[name]] == values
        else:
            got = table[name].to_numpy()
            assert got.tobytes() == np.asarray(values).tobytes(), name
