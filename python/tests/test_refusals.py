"""Bad input raises ValueError with the message that names the row, the
column and the value; an unconverged solve warns."""

import warnings

import numpy as np
import pandas as pd
import pytest

import tilmar
from conftest import SOURCE, read_table

BASE = {"left": [1.0, 2.0, np.nan, 4.0], "right": [2.0, 3.0, 5.0, np.nan], "cause": [1, 2, 1, 0]}

CASES = [
    ("an event without its cause", {"cause": [1, 2, np.nan, 0]}, {},
     "row 2: right is 5 but cause is NA; an event needs its cause, and a subject event-free up to 5 is written "
     "left=5, right=NA"),
    ("a cause without an event", {"cause": [1, 2, 1, 3]}, {},
     "row 3: right is NA but cause is 3; an event needs the time by which it had happened in right, and a subject "
     "event-free up to left has cause=NA"),
    ("backwards", {"left": [1.0, 4.0, np.nan, 4.0]}, {},
     "row 1: left is 4, above right 3; the event lies in (left, right], so left is at most right (equal for an "
     "exact event time)"),
    ("no end", {"left": [1.0, 2.0, np.nan, np.nan]}, {},
     "row 3: left and right are both absent; a row needs one end at least: left=T, right=NA for a subject "
     "event-free up to T, left=NA, right=T for an event by T"),
    ("left inf", {"left": [1.0, np.inf, np.nan, 4.0]}, {},
     "row 1: left is Inf; left is the last time known event-free: a number, or NA (or -Inf) when the event "
     "happened by right"),
    ("a negative cause", {"cause": [1, -2, 1, 0]}, {},
     "row 1: cause is -2; a cause is one of the integers 1..1000000 or a label, and NaN, None or 0 means no event"),
    ("a fractional cause", {"cause": [1, 1.5, 1, 0]}, {},
     "row 1: cause is 1.5; a cause is one of the integers 1..1000000 or a label, and NaN, None or 0 means no "
     "event"),
    ("a number among labels", {"cause": [1, "a", 1, 0]}, {},
     "row 0: cause is 1 among labels; give every cause as a label (text), or every cause as an integer"),
    ("a cause above those declared", {}, {"causes": 1}, "row 1: cause is 2, above the 1 causes declared with causes="),
    ("a time as text", {"left": [1.0, "2", np.nan, 4.0]}, {},
     "row 1: left is '2'; times are numbers, NaN or None for an absent end"),
    ("dates", {"left": pd.to_datetime(["2020-01-01"] * 4)}, {},
     "left holds datetime64[ns] values; times are numbers: give them as durations from a common origin, such as "
     "days since entry"),
    ("a negative weight", {}, {"weights": [1, -1, 1, 1]},
     "row 1: weights is -1; a weight is a finite number >= 0 (the number of subjects the row stands for)"),
    ("a missing weight", {"n": [1, np.nan, 1, 1]}, {"weights": "n"},
     "row 1: n is NA; a weight is a finite number >= 0 (the number of subjects the row stands for)"),
    ("a missing group", {"arm": ["a", None, "b", "a"]}, {"group": "arm"},
     "row 1: the group arm is missing; every row needs its group (drop the row, or give the missing ones a group "
     "of their own)"),
    ("an absent column", {}, {"left": "start"},
     "data have no column 'start' for left; the columns are left, right, cause"),
    ("an absent cause column", {}, {"cause": "event"},
     "data have no column 'event' for cause; the columns are left, right, cause (give cause=None for one cause, "
     "every row with a right end an event)"),
    ("a short column", {}, {"weights": np.ones(3)},
     "weights has 3 rows, the other columns 4; every column needs one value per row"),
    ("tol", {}, {"tol": -1}, "tol is -1; tol is the certified gap asked for, relative to max(total weight, |log-likelihood|): "
     "a number >= 0 (0: as far as double precision goes)"),
    ("max_iter", {}, {"max_iter": 0}, "max_iter is 0; max_iter is the most Newton iterations: a whole number >= 1"),
    ("level", {}, {"bootstrap": 10, "level": 1.5},
     "level is 1.5; level is the coverage of the bands: a number between 0 and 1, such as 0.95"),
    ("m above n", {}, {"bootstrap": 10, "m": 100}, "m = 100 records per replicate is more than the sample's 4"),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[0])
def test_refusal_names_the_row_the_column_and_the_value(case):
    _, columns, options, message = case
    with pytest.raises(ValueError) as raised:
        tilmar.cif_npmle(pd.DataFrame({**BASE, **columns}), **options)
    assert str(raised.value) == message


def test_rows_are_named_by_the_index():
    data = pd.DataFrame({**BASE, "cause": [1, 2, np.nan, 0]}, index=list("abcd"))
    with pytest.raises(ValueError, match=r"^row 'c': right is 5 but cause is NA"):
        tilmar.cif_npmle(data)
    with pytest.raises(ValueError, match=r"^row 12: right is 5 but cause is NA"):
        tilmar.cif_npmle(data.set_index(pd.Index([10, 11, 12, 13])))


def test_an_unconverged_solve_warns():
    data = read_table(SOURCE / "examples" / "mixed-case-3causes.csv")
    with pytest.warns(tilmar.ConvergenceWarning, match=r"^the iteration limit of 1 ended the run before the "
                      r"certified gap met the tolerance \(certified gap "):
        fit = tilmar.cif_npmle(data, max_iter=1)
    assert fit.outcome == "iteration-limit" and not fit.converged
    # Bands need a converged estimate to centre on.
    with pytest.warns(tilmar.ConvergenceWarning) as caught:
        fit = tilmar.cif_npmle(data, max_iter=1, bootstrap=10)
    assert [str(w.message) for w in caught][-1] == "no bands, as the estimate did not converge"
    assert fit.bootstrap is None and "lower" not in fit.table and "interval" not in fit.summary["fits"][0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert tilmar.cif_npmle(data).converged


def test_an_uncertified_comparison_warns_and_gives_no_p_value():
    data = read_table(SOURCE / "examples" / "mixed-case-3causes.csv")
    data["arm"] = np.arange(len(data)) % 2
    with pytest.warns(tilmar.ConvergenceWarning, match=r"^the pooled estimate: the iteration limit of 1 ended the "
                      "run before the certified gap met the tolerance"):
        result = tilmar.cif_test(data, group="arm", permutations=9, max_iter=1)
    assert not result.converged and np.isnan(result.statistic) and np.isnan(result.p_value)
    assert result.loglik.isna().all() and list(result.loglik.index) == ["pooled", "0", "1"]


def test_a_comparison_needs_two_groups():
    with pytest.raises(ValueError, match="^the comparison needs at least two groups, and the data have one$"):
        tilmar.cif_test(pd.DataFrame({**BASE, "arm": ["a"] * 4}), group="arm", permutations=9)
