"""The columns the core takes, from a DataFrame, a dict of arrays or arrays
given by keyword, with the conventions of tilmar-exact's table reader:

    left NaN, None or -inf   the event happened by right
    right NaN, None or inf   event-free up to left; cause NaN, None or 0
    left == right            an exact event time
    left < right             an event in (left, right]

Causes are the integers 1..K (0, NaN or None for no event), labels (numbered
in sorted order; "0" means no event), a Categorical (its categories are the
causes, in their order) or booleans (True: the one cause). `censored` names
one more value that means no event. Float64 columns reach the core as they
are and are copied once, into the core's own columns.
"""

import numbers

import numpy as np
import pandas as pd

from . import _core


def _is_missing(value):
    return value is None or value is pd.NA or value is pd.NaT or (isinstance(value, float) and np.isnan(value))


def _is_number(value):
    return isinstance(value, (numbers.Real, np.number)) and not isinstance(value, (bool, np.bool_))


class RowNames:
    """How messages name a row: by the DataFrame's index label, else by its
    position (from 0)."""

    def __init__(self, index=None):
        self._index = index

    def __call__(self, row):
        if self._index is None:
            return f"row {row}"
        label = self._index[row]
        if isinstance(label, (numbers.Integral, np.integer)):
            return f"row {int(label)}"
        return f"row {label!r}"


class Source:
    """Finds the columns named in the call: a name looks the column up in
    `data`, anything else is the column itself."""

    def __init__(self, data):
        if data is not None and not isinstance(data, (pd.DataFrame, dict)) and not hasattr(data, "__getitem__"):
            raise ValueError(f"data is a {type(data).__name__}; give a pandas DataFrame, a dict of arrays, "
                             "or the arrays by keyword (left=..., right=..., cause=...)")
        self.data = data
        self.rows = None
        self.row_names = RowNames(data.index if isinstance(data, pd.DataFrame) else None)
        if isinstance(data, pd.DataFrame):
            self.rows = len(data)

    def column(self, role, given, required=True):
        """The column for `role` ("left", ...) and its name in messages."""
        if isinstance(given, str):
            if self.data is None:
                raise ValueError(f"{role} is the name {given!r} but no data were given; give data (a DataFrame "
                                 f"or a dict of arrays), or the column itself as {role}=array")
            try:
                values = self.data[given]
            except (KeyError, IndexError, TypeError):
                values = None
            if values is None:
                if not required:
                    return None, given
                known = list(self.data.columns if isinstance(self.data, pd.DataFrame) else self.data.keys())
                hint = (" (give cause=None for one cause, every row with a right end an event)"
                        if role == "cause" else "")
                raise ValueError(f"data have no column {given!r} for {role}; the columns are "
                                 f"{', '.join(map(str, known))}{hint}")
            name = given
        elif given is None:
            return None, role
        else:
            values = given
            name = getattr(given, "name", None)
            name = name if isinstance(name, str) else role
        n = len(values)
        if self.rows is None:
            self.rows = n
        elif n != self.rows:
            raise ValueError(f"{name} has {n} rows, the other columns {self.rows}; every column needs one "
                             "value per row")
        return values, name


def _plain(values):
    """A Series or array as a numpy array, without a copy when it is one."""
    if isinstance(values, pd.Series):
        dtype = values.dtype
        if isinstance(dtype, pd.CategoricalDtype):
            return values
        if pd.api.types.is_extension_array_dtype(dtype):
            if pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype):
                return values.to_numpy(dtype=np.float64, na_value=np.nan)
            return values.to_numpy(dtype=object, na_value=None)
        return values.to_numpy()
    if isinstance(values, pd.Categorical):
        return values
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"a column has shape {array.shape}; columns are one-dimensional")
    return array


def times(values, name, row_names):
    """float64 times, NaN for an absent end."""
    array = _plain(values)
    if isinstance(array, (pd.Series, pd.Categorical)):
        raise ValueError(f"{name} is categorical; times are numbers, NaN or None for an absent end")
    kind = array.dtype.kind
    if kind == "f" and array.dtype.itemsize == 8:
        return array
    if kind in "iuf":
        return array.astype(np.float64)
    if kind == "O":
        for i, value in enumerate(array):
            if not _is_missing(value) and not _is_number(value):
                raise ValueError(f"{row_names(i)}: {name} is {value!r}; times are numbers, NaN or None for an "
                                 "absent end")
        return array.astype(np.float64)
    if kind in "mM":
        raise ValueError(f"{name} holds {array.dtype} values; times are numbers: give them as durations from a "
                         "common origin, such as days since entry")
    raise ValueError(f"{name} has the type {array.dtype}; times are numbers, NaN or None for an absent end")


def weights(values, name, row_names):
    array = _plain(values)
    if isinstance(array, (pd.Series, pd.Categorical)) or array.dtype.kind not in "iufO":
        kind = "categorical" if isinstance(array, (pd.Series, pd.Categorical)) else str(array.dtype)
        raise ValueError(f"{name} is {kind}; weights are numbers >= 0, one per row (the number of subjects "
                         "the row stands for)")
    return times(array, name, row_names)


def _integer_text(text):
    """The integer a label writes, or None."""
    body = text.strip()
    digits = body[1:] if body[:1] in "+-" else body
    if digits.isascii() and digits.isdigit():
        return int(body)
    return None


def causes(values, name, censored, row_names):
    """(codes, names): codes the core reads (an integer or float array of
    0..K, NaN for no event, or codes 1..len(names)) and the causes' names
    (empty for integer causes)."""
    if values is None:
        return None, []
    array = _plain(values)
    if isinstance(array, pd.Series):
        array = array.array
    if isinstance(array, pd.Categorical):
        labels = list(array.categories)
        codes = array.codes.astype(np.int32) + 1
        drop = [i for i, label in enumerate(labels)
                if (censored is not None and label == censored) or label == 0 or str(label) == "0"]
        if drop:
            keep = [i for i in range(len(labels)) if i not in drop]
            remap = np.zeros(len(labels) + 1, dtype=np.int32)
            for rank, i in enumerate(keep):
                remap[i + 1] = rank + 1
            codes = remap[codes]
            labels = [labels[i] for i in keep]
        return codes, [_label(label) for label in labels]
    kind = array.dtype.kind
    if kind == "b":
        return array.astype(np.int8), []
    if kind in "iuf":
        return array, []
    if kind in "OUS":
        return _label_causes(array, name, censored, row_names)
    raise ValueError(f"{name} has the type {array.dtype}; causes are integers, labels or a Categorical")


def _label_causes(array, name, censored, row_names):
    if array.dtype.kind == "O":
        if not any(isinstance(value, str) for value in array):
            # Numbers held as objects (a column with None in it).
            for i, value in enumerate(array):
                if not _is_missing(value) and not _is_number(value):
                    raise ValueError(f"{row_names(i)}: {name} is {value!r}; causes are integers, labels or a "
                                     "Categorical, NaN or None for no event")
            return np.array([np.nan if _is_missing(v) else v for v in array], dtype=np.float64), []
        for i, value in enumerate(array):
            if not _is_missing(value) and not isinstance(value, str):
                raise ValueError(f"{row_names(i)}: {name} is {value!r} among labels; give every cause as a "
                                 "label (text), or every cause as an integer")
    present = pd.unique(array)
    labels = [v for v in present if not _is_missing(v) and not (censored is not None and v == censored)]
    as_integer = {label: _integer_text(label) for label in labels}
    if labels and all(value is not None for value in as_integer.values()):
        # Every label writes an integer: the causes are those integers.
        codes = np.zeros(len(array), dtype=np.int64)
        series = pd.Series(array)
        for label, value in as_integer.items():
            codes[(series == label).to_numpy()] = value
        return codes, []
    for label, value in as_integer.items():
        if value is not None and value < 0:
            row = int(np.flatnonzero(pd.Series(array).to_numpy() == label)[0])
            raise ValueError(f"{row_names(row)}: {name} is {label!r}; a cause is one of the integers 1.."
                             f"{_core.max_causes} or a label, and NaN, None or 0 means no event")
    names = sorted((label for label in labels if as_integer[label] != 0), key=lambda s: s.encode("utf-8"))
    codes = pd.Categorical(array, categories=names).codes.astype(np.int32) + 1
    return codes, names


def _label(value):
    """A cause or group as text, as a table would write it."""
    if isinstance(value, (float, np.floating)):
        text = repr(float(value))
        return text[:-2] if text.endswith(".0") else text
    if isinstance(value, (numbers.Integral, np.integer)):
        return str(int(value))
    return str(value)


def groups(values, name, row_names):
    """(codes 0..G-1, names): the groups in sorted order (numerically for
    numbers), or a Categorical's categories that occur, in their order."""
    array = _plain(values)
    if isinstance(array, pd.Series):
        array = array.array
    if isinstance(array, pd.Categorical):
        codes = array.codes
        missing = np.flatnonzero(codes < 0)
        if missing.size:
            raise ValueError(f"{row_names(int(missing[0]))}: the group {name} is missing; every row needs its group")
        used = np.unique(codes)
        remap = np.full(len(array.categories), -1, dtype=np.int32)
        remap[used] = np.arange(used.size, dtype=np.int32)
        return remap[codes], [_label(array.categories[i]) for i in used]
    try:
        codes, uniques = pd.factorize(array, sort=True)
    except TypeError:
        # Values that do not compare (text beside numbers): sorted as text.
        codes, uniques = pd.factorize(np.array([None if _is_missing(v) else str(v) for v in array], dtype=object),
                                      sort=True)
    missing = np.flatnonzero(codes < 0)
    if missing.size:
        raise ValueError(f"{row_names(int(missing[0]))}: the group {name} is missing; every row needs its group "
                         "(drop the row, or give the missing ones a group of their own)")
    return codes.astype(np.int32), [_label(value) for value in uniques]


def gather(data, left, right, cause, weights_, group, censored, declared):
    """The dict of columns that tilmar._core reads, and the group names."""
    source = Source(data)
    left_values, left_name = source.column("left", left)
    right_values, right_name = source.column("right", right)
    if left_values is None or right_values is None:
        raise ValueError("left and right are needed: the names of their columns in data, or the columns themselves")
    cause_values, cause_name = source.column("cause", cause)
    weight_values, weight_name = source.column("weights", weights_)
    group_values, group_name = source.column("group", group)
    rows = source.row_names
    if censored is not None and not (_is_number(censored) or isinstance(censored, str)):
        raise ValueError(f"censored is {censored!r}; censored is the value of {cause_name} that means no event: "
                         "a number or a label")
    if declared is None:
        declared = 0
    if not isinstance(declared, (numbers.Integral, np.integer)) or isinstance(declared, bool) or not (
            0 <= declared <= _core.max_causes):
        raise ValueError(f"causes is {declared!r}; causes declares the number of causes: a whole number from 1 to "
                         f"{_core.max_causes}, or None for as many as the data show")

    columns = {
        "left": times(left_values, left_name, rows),
        "right": times(right_values, right_name, rows),
        "names": {"left": left_name, "right": right_name, "cause": cause_name, "weight": weight_name},
        "row_label": rows,
        "censored": None,
        "causes": int(declared),
        "weight": None if weight_values is None else weights(weight_values, weight_name, rows),
        "group": None,
        "group_names": [],
    }
    if cause_values is None:
        # One cause: every row with a right end is an event.
        right_end = columns["right"]
        codes = ((~np.isnan(right_end)) & (right_end != np.inf)).astype(np.int8)
        names = []
    else:
        codes, names = causes(cause_values, cause_name, censored, rows)
        if names and declared and len(names) > declared:
            raise ValueError(f"{cause_name} names {len(names)} causes, more than the {declared} declared with "
                             "causes=")
        if not names and censored is not None and _is_number(censored):
            columns["censored"] = float(censored)
    columns["cause"] = codes
    columns["cause_names"] = names
    columns["integer_causes"] = not names
    if group_values is not None:
        columns["group"], columns["group_names"] = groups(group_values, group_name, rows)
    return columns
