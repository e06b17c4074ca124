"""The estimate: the same doubles as tilmar-exact's, the known maximum, the
Aalen-Johansen estimate on exact times, the conventions of the data, weights
and groups."""

import numpy as np
import pandas as pd
import pytest

import tilmar
from conftest import EXAMPLES, SOURCE, assert_same_table, read_table


def test_breast_cosmesis_reaches_the_known_maximum():
    fit = tilmar.cif_npmle(read_table(SOURCE / "examples" / "breast-cosmesis.csv"))
    assert abs(fit.loglik - (-136.988115982833)) < 1e-12
    assert fit.outcome == "converged" and fit.gap <= 1e-10 * abs(fit.loglik)


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.rsplit("/", 1)[-1])
def test_every_example_as_tilmar_exact_gives_it(path, exact, tmp_path):
    columns, summary = exact(path, tmp=tmp_path)
    fit = tilmar.cif_npmle(read_table(path))
    assert_same_table(fit, columns)
    assert fit.summary == summary


def test_labels_groups_and_weights_as_tilmar_exact_gives_them(exact, tmp_path):
    data = read_table(SOURCE / "examples" / "mixed-case-3causes.csv")
    data["cause"] = data["cause"].map({1: "relapse", 2: "death", 3: "other"})
    data["arm"] = np.where(np.arange(len(data)) % 3 == 0, "B", "A")
    data["n"] = 1 + np.arange(len(data)) % 4 * 0.5
    path = tmp_path / "labelled.csv"
    data.to_csv(path, index=False)
    columns, summary = exact(path, "--group", "arm", "--weight", "n", tmp=tmp_path)
    fit = tilmar.cif_npmle(data, weights="n", group="arm")
    assert_same_table(fit, columns)
    assert fit.summary == summary
    assert fit.causes == ["death", "other", "relapse"]
    assert list(fit.loglik.index) == ["A", "B"]


def aalen_johansen(time, cause, K):
    """The Aalen-Johansen estimate written out: at each distinct time t with
    d_k events of cause k among n at risk (censored at t still at risk),
    F_k(t) = F_k(t-) + S(t-) d_k / n and S(t) = S(t-) (1 - d / n). Per
    cause, the times of its events and F_k there."""
    S, F = 1.0, np.zeros(K)
    steps = [([], []) for _ in range(K)]
    at_risk = len(time)
    for t in np.unique(time):
        here = time == t
        d = np.array([np.sum(here & (cause == k + 1)) for k in range(K)])
        F = F + S * d / at_risk
        S *= 1 - d.sum() / at_risk
        for k in np.flatnonzero(d):
            steps[k][0].append(t)
            steps[k][1].append(F[k])
        at_risk -= here.sum()
    return steps


def test_exact_times_with_right_censoring_give_aalen_johansen():
    rng = np.random.default_rng(7)
    n = 400
    # Times on a grid of a tenth, so that events tie with events and censorings.
    event = np.round(rng.exponential(5, n), 1) + 0.1
    censor = np.round(rng.uniform(0, 12, n), 1) + 0.1
    cause = rng.integers(1, 4, n)
    seen = event <= censor
    time = np.where(seen, event, censor)
    observed = np.where(seen, cause, 0)
    data = pd.DataFrame({"left": time, "right": np.where(seen, time, np.nan), "cause": observed})
    fit = tilmar.cif_npmle(data, tol=1e-13)
    table = fit.table
    for k, (times, values) in enumerate(aalen_johansen(time, observed, 3)):
        own = table[table.cause == k + 1]
        assert (own.left == own.right).all()
        assert np.array_equal(own.right.to_numpy(), np.array(times))
        np.testing.assert_allclose(own.cif.to_numpy(), values, rtol=0, atol=1e-10)


def test_weights_count_rows_and_groups_fit_apart():
    data = read_table(SOURCE / "examples" / "current-status-2causes.csv")
    count = 1 + np.arange(len(data)) % 3
    # Whole-number weights count subjects, in the bootstrap too.
    counted = tilmar.cif_npmle(data.assign(n=count), weights="n", bootstrap=20, seed=4)
    repeated = tilmar.cif_npmle(data.loc[data.index.repeat(count)].reset_index(drop=True), bootstrap=20, seed=4)
    assert counted.table.to_csv() == repeated.table.to_csv()
    assert counted.loglik == repeated.loglik and counted.summary["fits"][0]["weight"] == count.sum()

    arm = np.where(data.left.fillna(data.right) % 2 == 0, "even", "odd")
    grouped = tilmar.cif_npmle(data.assign(arm=arm), group="arm")
    for name in ("even", "odd"):
        alone = tilmar.cif_npmle(data[arm == name])
        own = grouped.table[grouped.table.group == name].drop(columns="group").reset_index(drop=True)
        assert own.to_csv() == alone.table.to_csv()
        assert grouped.loglik[name] == alone.loglik
        assert grouped.predict([10.0])[name].to_csv() == alone.predict([10.0]).to_csv()


# One sample written in every form the conventions allow; each gives the
# same estimate as the first.
LEFT = [np.nan, 2.0, 3.0, 1.0, 4.0, 2.0, 5.0, 0.5]
RIGHT = [3.0, 5.0, 3.0, np.nan, np.nan, 6.0, 7.0, 2.0]
CAUSE = [1, 2, 1, 0, 0, 1, 2, 2]


def _forms():
    nan_cause = [np.nan if c == 0 else float(c) for c in CAUSE]
    labels = {1: "relapse", 2: "death"}
    yield "dataframe", dict(data=pd.DataFrame({"left": LEFT, "right": RIGHT, "cause": CAUSE}))
    yield "dict of lists with None", dict(data={"left": [None if np.isnan(v) else v for v in LEFT],
                                                "right": [None if np.isnan(v) else v for v in RIGHT],
                                                "cause": [None if c == 0 else c for c in CAUSE]})
    yield "arrays by keyword, inf ends", dict(left=np.nan_to_num(np.array(LEFT), nan=-np.inf),
                                              right=np.nan_to_num(np.array(RIGHT), nan=np.inf),
                                              cause=np.array(nan_cause))
    yield "other column names", dict(data=pd.DataFrame({"L": LEFT, "R": RIGHT, "event": CAUSE}),
                                     left="L", right="R", cause="event")
    yield "nullable dtypes", dict(data=pd.DataFrame({"left": pd.array(LEFT, dtype="Float64"),
                                                     "right": pd.array(RIGHT, dtype="Float64"),
                                                     "cause": pd.array([None if c == 0 else c for c in CAUSE],
                                                                       dtype="Int64")}))
    yield "integer causes as text", dict(data=pd.DataFrame({"left": LEFT, "right": RIGHT,
                                                            "cause": [str(c) for c in CAUSE]}))
    yield "a censoring value", dict(data=pd.DataFrame({"left": LEFT, "right": RIGHT,
                                                       "cause": [-1 if c == 0 else c for c in CAUSE]}), censored=-1)
    yield "labels", dict(data=pd.DataFrame({"left": LEFT, "right": RIGHT,
                                            "cause": [labels.get(c, "censored") for c in CAUSE]}),
                         censored="censored")
    yield "labels as a numpy text array", dict(left=np.array(LEFT), right=np.array(RIGHT), cause=np.array(
        [labels.get(c, "") for c in CAUSE]), censored="")
    yield "a categorical", dict(data=pd.DataFrame({"left": LEFT, "right": RIGHT, "cause": pd.Categorical(
        [labels.get(c) for c in CAUSE], categories=["death", "relapse"])}))


@pytest.mark.parametrize("form", list(_forms()), ids=lambda f: f[0])
def test_every_form_of_the_data_gives_one_estimate(form):
    table = tilmar.cif_npmle(**form[1]).table
    cause = CAUSE
    if table.cause.dtype.kind != "i":
        # Labels are numbered in sorted order: death (2) first, then relapse (1).
        assert list(table.cause.cat.categories) == ["death", "relapse"]
        table = table.assign(cause=table.cause.map({"death": 1, "relapse": 2}).astype(int))
        cause = [{1: 2, 2: 1}.get(c, 0) for c in CAUSE]
    reference = tilmar.cif_npmle(pd.DataFrame({"left": LEFT, "right": RIGHT, "cause": cause})).table
    assert table.to_csv() == reference.to_csv()


def test_one_cause_without_a_cause_column_and_declared_causes():
    data = pd.DataFrame({"left": LEFT, "right": RIGHT})
    single = tilmar.cif_npmle(data, cause=None)
    pooled = tilmar.cif_npmle(data.assign(cause=[1 if c else 0 for c in CAUSE]))
    assert single.table.to_csv() == pooled.table.to_csv()
    wide = tilmar.cif_npmle(data.assign(cause=CAUSE), causes=4)
    assert wide.causes == ["1", "2", "3", "4"] and set(wide.table.cause) == {1, 2}


def test_predict_steps_at_the_right_ends():
    fit = tilmar.cif_npmle(read_table(SOURCE / "examples" / "mixed-case-3causes.csv"))
    table = fit.table
    first = table[table.cause == 1].iloc[0]
    times = [-1.0, first.right - 1e-9, first.right, first.right + 0.5, 1e9, np.nan]
    p = fit.predict(times)
    assert list(p.columns) == [1, 2, 3] and p.index.name == "time"
    np.testing.assert_array_equal(p[1].to_numpy()[:3], [0.0, 0.0, first.cif])
    assert p[1].iloc[4] == table[table.cause == 1].cif.iloc[-1]
    assert np.isnan(p[1].iloc[5])


def test_float_and_integer_columns_reach_the_core_uncopied():
    from tilmar import _columns

    data = pd.DataFrame({"left": LEFT, "right": RIGHT, "cause": CAUSE, "n": np.ones(len(CAUSE))})
    columns = _columns.gather(data, "left", "right", "cause", "n", None, None, None)
    for key, name in (("left", "left"), ("right", "right"), ("cause", "cause"), ("weight", "n")):
        assert np.shares_memory(columns[key], data[name].to_numpy()), key


def test_closed_form_intervals_are_survfits(tmp_path):
    """On exact times with right censoring, the standard errors and the log
    intervals of R's survfit for the Aalen-Johansen curve, per group."""
    import shutil
    import subprocess

    rscript = shutil.which("Rscript")
    if rscript is None or subprocess.run([rscript, "-e", "library(survival)"], capture_output=True).returncode:
        pytest.skip("R's survival is not installed")
    rng = np.random.default_rng(11)
    n = 300
    event = np.round(rng.exponential(5, n), 1) + 0.1
    censor = np.round(rng.uniform(0, 12, n), 1) + 0.1
    seen = event <= censor
    time = np.where(seen, event, censor)
    status = np.where(seen, rng.integers(1, 3, n), 0)
    arm = np.where(rng.uniform(size=n) < 0.5, "a", "b")
    data = pd.DataFrame({"left": time, "right": np.where(seen, time, np.nan), "cause": status, "arm": arm})
    times = [1.0, 2.5, 4.0, 7.5]
    got = tilmar.cif_npmle(data, group="arm").closed_form(times)
    assert list(got.columns) == ["group", "cause", "time", "cif", "se", "lower", "upper"]

    path = tmp_path / "aj.csv"
    pd.DataFrame({"time": time, "status": status, "arm": arm}).to_csv(path, index=False)
    script = f"""
        library(survival)
        d <- read.csv("{path}")
        for (g in c("a", "b")) {{
            s <- summary(survfit(Surv(time, factor(status, 0:2)) ~ 1, data = d[d$arm == g, ]),
                         times = c({", ".join(map(str, times))}))
            for (k in 2:3) write.table(cbind(s$pstate[, k], s$std.err[, k], s$lower[, k], s$upper[, k]),
                                       sep = ",", row.names = FALSE, col.names = FALSE)
        }}"""
    out = subprocess.run([rscript, "-e", script], capture_output=True, text=True, check=True).stdout
    expected = np.array([[float(v) for v in line.split(",")] for line in out.split()])
    np.testing.assert_allclose(got[["cif", "se", "lower", "upper"]].to_numpy(), expected, rtol=0, atol=1e-8)

    with pytest.raises(ValueError, match="^the closed-form interval needs exact event times with right censoring"):
        tilmar.cif_npmle(read_table(SOURCE / "examples" / "breast-cosmesis.csv")).closed_form([10])
