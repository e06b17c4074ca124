"""cif_npmle, its result and cif_test."""

import json
import numbers
import warnings

import numpy as np
import pandas as pd

from . import _columns, _core


class ConvergenceWarning(UserWarning):
    """The solve ended before its certified gap met the tolerance: the
    estimate is the best found, not the certified maximum."""


def _number(value, name, what, lower=-np.inf, upper=np.inf, open_=False):
    ok = isinstance(value, (numbers.Real, np.number)) and not isinstance(value, (bool, np.bool_))
    if ok:
        number = float(value)
        ok = np.isfinite(number) and (lower < number < upper if open_ else lower <= number <= upper)
    if not ok:
        raise ValueError(f"{name} is {value!r}; {name} is {what}")
    return number


def _count(value, name, what, lower, upper=2**31 - 1):
    ok = isinstance(value, (numbers.Integral, np.integer)) and not isinstance(value, (bool, np.bool_))
    if not ok and isinstance(value, (float, np.floating)) and np.isfinite(value) and value == int(value):
        ok = True
    if not ok or not (lower <= value <= upper):
        raise ValueError(f"{name} is {value!r}; {name} is {what}")
    return int(value)


def _seed(seed):
    if seed is None:
        return None
    return _count(seed, "seed", "the seed of the replicates: a whole number from 0 to 2**64 - 1, or None for the "
                  "fixed default", 0, 2**64 - 1)


def _threads(threads):
    if threads is None:
        return 0
    return _count(threads, "threads", "the number of threads: a whole number >= 1, or None for the machine's cores", 1)


def _solve_options(tol, max_iter):
    tol = _number(tol, "tol", "the certified gap asked for, relative to max(total weight, |log-likelihood|): a number >= 0 "
                  "(0: as far as double precision goes)", lower=0)
    max_iter = _count(max_iter, "max_iter", "the most Newton iterations: a whole number >= 1", 1)
    return tol, max_iter


class CifFit:
    """The certified nonparametric maximum-likelihood estimate of the
    cumulative incidence functions, per group when there are groups.

    table    DataFrame, one row per atom with mass, cause by cause in time
             order: [group,] cause, left, right, mass (the cause's mass lies
             somewhere in (left, right]), cif (the cause's cumulative
             incidence at right) [, lower, upper: the bootstrap bands at right]
    summary  the JSON summary, as tilmar-exact writes it, read with json.loads:
             {"fits": [...], "gap_tolerance": ..., "gap_measure": ...}
             (a number that is not finite is None)
    loglik, gap, outcome, iterations
             of the fit; a Series over the groups when there are groups
    causes, groups
             the names (groups None without groups)
    """

    def __init__(self, estimate, columns, group_name, bootstrap):
        self._estimate = estimate
        self.summary = json.loads(estimate.summary_json())
        fits = self.summary["fits"]
        self.causes = list(fits[0]["causes"])
        self.groups = list(columns["group_names"]) if columns["group"] is not None else None
        self.group_name = group_name
        self._integer_causes = columns["integer_causes"]

        atoms = estimate.atoms()
        table = {}
        if self.groups is not None:
            table["group"] = pd.Categorical.from_codes(atoms["group"], categories=self.groups)
        if self._integer_causes:
            table["cause"] = atoms["cause"].astype(np.int64) + 1
        else:
            table["cause"] = pd.Categorical.from_codes(atoms["cause"], categories=self.causes)
        for key in ("left", "right", "mass", "cif"):
            table[key] = atoms[key]
        # No bands when an estimate did not converge.
        self.bootstrap = bootstrap if "interval" in fits[0] else None
        if self.bootstrap is not None:
            table["lower"] = atoms["lower"]
            table["upper"] = atoms["upper"]
        self.table = pd.DataFrame(table)
        self._atoms = atoms

    def _per_fit(self, key):
        values = [fit[key] for fit in self.summary["fits"]]
        if self.groups is None:
            return values[0]
        return pd.Series(values, index=pd.Index(self.groups, name=self.group_name), name=key)

    @property
    def loglik(self):
        """The log-likelihood of the estimate (the maximum is at most loglik + gap)."""
        return self._per_fit("log_likelihood")

    @property
    def gap(self):
        """The certified gap: the maximum log-likelihood is at most loglik + gap."""
        return self._per_fit("certified_gap")

    @property
    def outcome(self):
        """"converged", "iteration-limit" or "no-progress"."""
        return self._per_fit("outcome")

    @property
    def iterations(self):
        return self._per_fit("iterations")

    @property
    def converged(self):
        return all(fit["outcome"] == "converged" for fit in self.summary["fits"])

    def _curves(self):
        """Per curve (group and cause, in that order): the group's and the
        cause's index and the left, right, mass, cif, lower and upper of its
        atoms."""
        a = self._atoms
        for g in range(len(self.summary["fits"])):
            for k in range(len(self.causes)):
                rows = (a["group"] == g) & (a["cause"] == k)
                yield g, k, a["left"][rows], a["right"][rows], a["mass"][rows], a["cif"][rows], a["lower"][rows], \
                    a["upper"][rows]

    def _columns_index(self):
        if self.groups is None:
            return pd.Index(self._cause_values(), name="cause")
        return pd.MultiIndex.from_product([self.groups, self._cause_values()], names=["group", "cause"])

    def _cause_values(self):
        return [int(c) for c in self.causes] if self._integer_causes else list(self.causes)

    def predict(self, times):
        """The cumulative incidence of each cause at `times`: the mass of the
        atoms whose right end is at most t (the estimate leaves open where in
        (left, right] an atom's mass lies). A DataFrame indexed by time, one
        column per cause (per group and cause with groups); NaN at a NaN time."""
        t = np.atleast_1d(np.asarray(times, dtype=np.float64))
        if t.ndim != 1:
            raise ValueError(f"times has shape {t.shape}; give the times as a one-dimensional list of numbers")
        out = {}
        for column, (_, _, _, right, _, cif, _, _) in zip(self._columns_index(), self._curves()):
            i = np.searchsorted(right, t, side="right")
            values = np.concatenate(([0.0], cif))[i]
            values[np.isnan(t)] = np.nan
            out[column] = values
        frame = pd.DataFrame(out, index=pd.Index(t, name="time"))
        frame.columns = self._columns_index()
        return frame

    def bands(self, times):
        """The bootstrap bands at `times`: the same replicates drawn again (the
        seed fixes them), each giving its cumulative incidence at every time, so
        that a time between two atoms has an interval of its own. A long
        DataFrame: [group,] cause, time, cif, lower, upper."""
        if self.bootstrap is None:
            raise ValueError("the fit has no bootstrap; fit with bootstrap=B (such as 200) for bands")
        t = self._times(times)
        drawn = self._estimate.bands_at(self.bootstrap, t)
        return self._long_frame(t, {"cif": drawn["estimate"], "lower": drawn["lower"], "upper": drawn["upper"]})

    def closed_form(self, times, level=0.95, scale="log"):
        """The closed-form intervals where the estimate is the Aalen-Johansen
        estimate (every event at an exact time, or between two consecutive
        times of the sample, every other row right-censored): its
        infinitesimal-jackknife standard error, as R's survfit reports it,
        and the pointwise interval at `level` on `scale` ("plain", "log",
        "log-log", "logit" or "cloglog"). A long DataFrame: [group,] cause,
        time, cif, se, lower, upper. ValueError for data without the closed
        form."""
        level = _number(level, "level", "the coverage of the intervals: a number between 0 and 1, such as 0.95",
                        lower=0, upper=1, open_=True)
        t = self._times(times)
        if scale not in ("plain", "log", "log-log", "logit", "cloglog"):
            raise ValueError(f"scale is {scale!r}; the scale of the intervals is \"plain\", \"log\", "
                             "\"log-log\", \"logit\" or \"cloglog\"")
        values = self._estimate.closed_form_at(t, level, scale)
        return self._long_frame(t, {"cif": values["estimate"], "se": values["se"], "lower": values["lower"],
                                    "upper": values["upper"]})

    @staticmethod
    def _times(times):
        t = np.atleast_1d(np.asarray(times, dtype=np.float64))
        if t.ndim != 1 or np.isnan(t).any():
            raise ValueError("times are a one-dimensional list of numbers without NaN")
        return t

    def _long_frame(self, t, values):
        """One row per group, cause and time, in that order."""
        G, K, T = len(self.summary["fits"]), len(self.causes), t.size
        frame = {}
        if self.groups is not None:
            frame["group"] = pd.Categorical.from_codes(np.repeat(np.arange(G), K * T), categories=self.groups)
        cause_codes = np.tile(np.repeat(np.arange(K), T), G)
        if self._integer_causes:
            frame["cause"] = cause_codes + 1
        else:
            frame["cause"] = pd.Categorical.from_codes(cause_codes, categories=self.causes)
        frame["time"] = np.tile(t, G * K)
        frame.update(values)
        return pd.DataFrame(frame)

    def plot(self, ax=None, **options):
        """Draws the estimate with matplotlib on `ax` (a new 8 x 5 inch figure
        when None: with bands and groups, one panel per group) and returns the
        axes: per cause (and group) the step curve up to the group's last
        observed time, a shaded box over each atom that is not a single time,
        the bootstrap bands and, for two causes or more, the total in black.
        Options: colors, linestyles, xlabel, ylabel, title, boxes, bands,
        total (None: with two causes or more), legend ("outside": to the
        right of the plot; a matplotlib location; or False), xlim, ylim."""
        from ._plot import plot
        return plot(self, ax=ax, **options)

    def __repr__(self):
        lines = ["Cumulative incidence: nonparametric maximum-likelihood estimate"]
        for g, fit in enumerate(self.summary["fits"]):
            lines.append("")
            head = f"Group {fit['group']}: " if self.groups is not None else ""
            weight = "" if fit["weight"] == fit["records"] else f" of total weight {fit['weight']:.6g}"
            lines.append(f"{head}{fit['records']:,} rows{weight}, {fit['grid']:,} distinct times")
            for k, cause in enumerate(self.causes):
                rows = (self._atoms["group"] == g) & (self._atoms["cause"] == k)
                count = int(rows.sum())
                mass = float(self._atoms["mass"][rows].sum())
                lines.append(f"  cause {cause}: {count} atom{'' if count == 1 else 's'}, total mass {mass:.7g}")
            if fit["mass_after_last_time"] > 0:
                lines.append(f"  no event by the last time: mass {fit['mass_after_last_time']:.7g}")
            its = fit["iterations"]
            lines.append(f"  log-likelihood {fit['log_likelihood']:.15g}, certified gap {fit['certified_gap']:.3g} "
                         f"({fit['outcome']}, {its} iteration{'' if its == 1 else 's'})")
        if self.bootstrap is not None:
            b = self.summary["fits"][0]["interval"]
            kind = "m out of n bootstrap (rescaled)" if b["method"] == "m-out-of-n" else "n out of n bootstrap (basic)"
            lines.append("")
            lines.append(f"Bands: pointwise {100 * b['level']:g}%, {kind}, {b['replicates']} replicates, "
                         f"seed {b['seed']}")
        return "\n".join(lines)


def cif_npmle(data=None, left="left", right="right", cause="cause", weights=None, group=None, tol=1e-10,
              max_iter=1000, *, censored=None, causes=None, bootstrap=0, level=0.95, scheme="m", m=None,
              seed=None, threads=None):
    """The certified nonparametric maximum-likelihood estimate of the
    cumulative incidence functions from interval-censored competing-risks data.

    data     a pandas DataFrame or a dict of arrays; left, right, cause,
             weights and group name its columns. Without data (or for any of
             them), give the columns themselves.
    left, right
             each row's event lies in (left, right]: left NaN, None or -inf
             for an event by right, right NaN, None or inf for a subject
             event-free up to left, left == right for an exact time
    cause    integers 1..K, labels (numbered in sorted order) or a
             Categorical; NaN, None or 0 for no event. None: one cause, every
             row with a right end an event
    weights  how many times each row counts (a finite number >= 0; the
             counts of a GROUP BY)
    group    one estimate per distinct value, in sorted order
    tol      the certified gap asked for, relative to max(total weight, |log-likelihood|)
    max_iter the most Newton iterations
    censored one more value of cause that means no event
    causes   the number of causes, when some have no event in the data
    bootstrap, level, scheme, m, seed, threads
             pointwise bootstrap bands (B replicates, each solved with tol
             and max_iter; "m": m out of n, rescaled, m = round(n^0.7) by
             default; "n": n out of n); the same numbers for any number of
             threads

    Bad input raises ValueError naming the row, the column and the value; a
    solve that ends before the tolerance is met warns with
    tilmar.ConvergenceWarning. Ctrl-C interrupts a long solve or bootstrap.
    """
    tol, max_iter = _solve_options(tol, max_iter)
    bootstrap = _count(bootstrap, "bootstrap", "the number of bootstrap samples for the bands: a whole number >= 0 "
                       "(0: no bands)", 0)
    request = None
    if bootstrap > 0:
        level = _number(level, "level", "the coverage of the bands: a number between 0 and 1, such as 0.95",
                        lower=0, upper=1, open_=True)
        if scheme not in ("m", "n"):
            raise ValueError(f"scheme is {scheme!r}; the bootstrap scheme is \"m\" (m out of n) or \"n\" (n out "
                             "of n)")
        if m is not None:
            if scheme == "n":
                raise ValueError(f"m is {m!r} with scheme \"n\"; m gives the records per replicate of scheme "
                                 "\"m\": drop m, or give scheme=\"m\"")
            m = _count(m, "m", "the records per bootstrap replicate: a whole number from 1 to the records, or None "
                       "for round(n^0.7)", 1, 2**63)
        request = {"replicates": bootstrap, "level": level, "scheme": scheme, "m": 0 if m is None else m,
                   "seed": _seed(seed), "threads": _threads(threads)}
    columns = _columns.gather(data, left, right, cause, weights, group, censored, causes)
    group_name = group if isinstance(group, str) else getattr(group, "name", None)
    estimate = _core.Estimate(columns, tol, max_iter, request)
    fit = CifFit(estimate, columns, group_name, request)
    for entry, message in zip(fit.summary["fits"], estimate.messages()):
        where = f"group {entry['group']}: " if entry["group"] is not None else ""
        if entry["outcome"] != "converged":
            warnings.warn(f"{where}{message}", ConvergenceWarning, stacklevel=2)
        elif "interval" in entry and entry["interval"]["left_out"] == entry["interval"]["replicates"]:
            warnings.warn(f"{where}none of the {bootstrap} bootstrap replicates converged, so every interval is "
                          "[0, 1]", ConvergenceWarning, stacklevel=2)
    if bootstrap > 0 and fit.bootstrap is None:
        warnings.warn("no bands, as the estimate did not converge", ConvergenceWarning, stacklevel=2)
    return fit


_TESTS = {"logrank": "Permutation log-rank test", "peto": "Permutation Peto-Prentice test",
          "lr": "Permutation likelihood-ratio test"}


class CifTest:
    """A permutation test of equal cumulative incidence functions in the groups.

    test         "logrank", "peto" or "lr"
    statistic    the global chi-square over the causes (score tests), or LR
    df           its degrees of freedom (score tests; 0 for LR)
    p_value, p_value_se
                 from the permutations, with its Monte Carlo standard error
    asymptotic_p_value
                 from the chi-square law (score tests; NaN for LR)
    causes       the score tests per cause: a DataFrame of cause, statistic,
                 df, p_value, p_value_se, asymptotic_p_value (empty for LR)
    observed, expected
                 per cause and group, the events expected given the data and
                 what the pooled estimate expects (score tests)
    loglik       the pooled and the groups' maximum log-likelihoods (LR)
    """

    def __init__(self, result, groups, causes):
        # When a solve of the data was not certified the statistic is not
        # known: NaN, and the reason in `message`.
        self.converged = result["converged"]
        self.message = result["message"]
        known = (lambda value: value) if self.converged else (lambda value: np.nan)
        self.test = result["test"]
        self.statistic = known(result["statistic"])
        self.df = result["df"]
        self.p_value = known(result["p_value"])
        self.p_value_se = known(result["p_value_se"])
        self.asymptotic_p_value = known(result["asymptotic_p_value"])
        self.permutations = result["permutations"]
        self.left_out = result["left_out"]
        self.seed = result["seed"]
        self.resolution = result["resolution"]
        per_cause = result["causes"] if self.converged else []
        names = list(causes)[:len(per_cause)]
        self.causes = pd.DataFrame({
            "cause": names,
            **{key: [c[key] for c in per_cause] for key in ("statistic", "df", "p_value", "p_value_se",
                                                            "asymptotic_p_value")}})
        self.observed = pd.DataFrame([c["observed"] for c in per_cause], index=pd.Index(names, name="cause"),
                                     columns=list(groups))
        self.expected = pd.DataFrame([c["expected"] for c in per_cause], index=pd.Index(names, name="cause"),
                                     columns=list(groups))
        values = [result["pooled_log_likelihood"]] + list(result["group_log_likelihood"])
        if self.test != "lr" or not self.converged:
            values = [np.nan] * (1 + len(groups))
        self.loglik = pd.Series(values, index=["pooled"] + list(groups), name="log_likelihood")

    def __repr__(self):
        head = f"{_TESTS[self.test]} of equal cumulative incidence functions\n"
        if not self.converged:
            return head + f"not known: {self.message}"
        if self.test == "lr":
            line = f"LR = {self.statistic:.5g}"
        else:
            line = f"X-squared = {self.statistic:.5g}, df = {self.df}"
        line += (f", permutations = {self.permutations}, p-value = {self.p_value:.4g} (Monte Carlo standard error "
                 f"{self.p_value_se:.2g}, seed {self.seed})")
        if self.test != "lr":
            line += f"; chi-square p-value {self.asymptotic_p_value:.4g}"
        text = head + line
        if len(self.causes):
            text += "\nPer cause:\n" + self.causes.to_string(index=False)
        return text


def cif_test(data=None, left="left", right="right", cause="cause", weights=None, group="group", tol=1e-10,
             max_iter=1000, *, statistic="peto", permutations=999, seed=None, threads=None, censored=None,
             causes=None):
    """Tests that all groups share one set of cumulative incidence functions,
    against the statistic's distribution over relabellings of the subjects
    (whole-number weights count subjects, so a counted table gives the test
    of its rows written out; the groups' subjects are taken to share the
    inspection process):

    "logrank"  per cause a weighted log-rank score of a group effect under the
               pooled certified estimate, and their chi-square over the causes
               (with exact times, right censoring and one cause, survdiff's
               log-rank test); a permutation needs no solve
    "peto"     the same with the weight S(t-) of Peto and Prentice: early
               differences; the default, as in tilmar-exact and R (the most
               powerful in docs/score-test-study.md of the tests that hold
               their level there)
    "lr"       LR = 2 (sum of the groups' maximum log-likelihoods - the
               pooled maximum), two certified solves per permutation

    The columns and tol, max_iter as for cif_npmle; every solve uses them.
    When a solve of the data is not certified, the statistic is not known:
    it warns with ConvergenceWarning and gives NaN for the statistic and the
    p-values."""
    if statistic not in _TESTS:
        raise ValueError(f"statistic is {statistic!r}; statistic is the test: \"logrank\", \"peto\" or \"lr\"")
    tol, max_iter = _solve_options(tol, max_iter)
    permutations = _count(permutations, "permutations", "the number of permutations of the group labels: a whole "
                          "number >= 1", 1)
    if group is None:
        raise ValueError("group is None; cif_test compares groups: give the column of groups")
    columns = _columns.gather(data, left, right, cause, weights, group, censored, causes)
    result = _core.compare(columns, statistic, tol, max_iter, permutations, _seed(seed), _threads(threads))
    if not result["converged"]:
        warnings.warn(result["message"], ConvergenceWarning, stacklevel=2)
    cause_names = columns["cause_names"] or [str(k + 1) for k in range(len(result["causes"]))]
    return CifTest(result, columns["group_names"], cause_names)
