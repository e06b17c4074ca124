"""The picture of an estimate, as R's plot and tilmar-results draw it: per
cause (and group) the step curve of the cumulative incidence, a shaded box
over each atom (l, r] that is not a single time, since the estimate does not
say where in it the mass lies (the curve rises from F(l) to F(r) somewhere
inside), the bootstrap bands as translucent regions, and the total of two or
more causes as a black line. Okabe-Ito colours, distinct line styles per
group so that the picture reads in grey."""

import numpy as np

# The Okabe-Ito colours, the ones that read well on white first; black is
# the total's.
OKABE_ITO = ["#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#F0E442"]
LINE_STYLES = ["-", "--", ":", "-.", (0, (8, 3))]


def _steps(xlim, right, values):
    """The step curve through (right[i], values[i]) from xlim[0] to xlim[1]."""
    xs = np.concatenate(([xlim[0]], right, [xlim[1]]))
    ys = np.concatenate(([0.0], values, [values[-1] if len(values) else 0.0]))
    return xs, ys


def plot(fit, ax=None, colors=None, linestyles=None, linewidth=2, xlabel="time", ylabel="cumulative incidence",
         title=None, boxes=True, bands=True, total=None, legend="upper left", xlim=None, ylim=None):
    import matplotlib.patches as mpatches
    import matplotlib.pyplot as plt
    from matplotlib.colors import to_rgba

    if ax is None:
        _, ax = plt.subplots(figsize=(8, 5))
    curves = list(fit._curves())
    G = len(fit.summary["fits"])
    K = len(fit.causes)
    by_group = K == 1 and G > 1
    colors = list(colors) if colors is not None else OKABE_ITO
    linestyles = list(linestyles) if linestyles is not None else LINE_STYLES
    if total is None:
        total = K >= 2

    a = fit._atoms
    finite = np.concatenate((a["left"][np.isfinite(a["left"])], a["right"]))
    if xlim is None:
        lo = float(finite.min()) if finite.size else 0.0
        hi = float(finite.max()) if finite.size else 1.0
        lo = min(lo, 0.0)
        xlim = (lo, hi + 0.04 * (hi - lo) if hi > lo else hi + 1.0)
    if ylim is None:
        tops = [a["cif"]]
        if bands and fit.bootstrap is not None:
            tops.append(a["upper"])
        if total and G:
            tops.extend(_total(fit, g)[1] for g in range(G))
        top = max((float(np.nanmax(t)) for t in tops if len(t)), default=0.0)
        ylim = (0.0, min(1.0, 1.05 * top) if np.isfinite(top) and top > 0 else 1.0)

    handles = []
    labels = []
    numbered = all(name == str(i + 1) for i, name in enumerate(fit.causes))
    for g, k, left, right, mass, cif, lower, upper in curves:
        key = g if by_group else k
        color = colors[key % len(colors)]
        style = linestyles[0] if by_group else linestyles[g % len(linestyles)]
        if bands and fit.bootstrap is not None and len(right):
            xs, lo_y = _steps(xlim, right, lower)
            _, hi_y = _steps(xlim, right, upper)
            ax.fill_between(xs, lo_y, hi_y, step="post", color=to_rgba(color, 0.15), linewidth=0)
        if boxes:
            before = np.concatenate(([0.0], cif[:-1]))
            for i in np.flatnonzero(left < right):
                x0 = max(left[i], xlim[0])
                ax.add_patch(mpatches.Rectangle((x0, before[i]), right[i] - x0, cif[i] - before[i],
                                                facecolor=to_rgba(color, 0.25), edgecolor=to_rgba(color, 0.5),
                                                linewidth=0.5))
        xs, ys = _steps(xlim, right, cif)
        (line,) = ax.step(xs, ys, where="post", color=color, linestyle=style, linewidth=linewidth)
        cause = f"cause {fit.causes[k]}" if numbered else str(fit.causes[k])
        if by_group:
            label = str(fit.groups[g])
        elif fit.groups is not None:
            label = f"{fit.groups[g]}: {cause}"
        else:
            label = cause
        handles.append(line)
        labels.append(label)
    if total:
        for g in range(G):
            right, values = _total(fit, g)
            xs, ys = _steps(xlim, right, values)
            (line,) = ax.step(xs, ys, where="post", color="black", linestyle=linestyles[g % len(linestyles)],
                              linewidth=linewidth * 0.75)
            handles.append(line)
            labels.append(f"{fit.groups[g]}: total" if fit.groups is not None else "total")
    if boxes and np.any(a["left"] < a["right"]):
        handles.append(mpatches.Patch(facecolor=to_rgba("#666666", 0.25), edgecolor=to_rgba("#666666", 0.5)))
        labels.append("rises somewhere in the box")

    ax.set_xlim(*xlim)
    ax.set_ylim(*ylim)
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    if title is not None:
        ax.set_title(title)
    if legend:
        ax.legend(handles, labels, loc=legend, frameon=False)
    return ax


def _total(fit, g):
    """The sum of the causes' cumulative incidence in group g, as steps at
    the atoms' right ends."""
    a = fit._atoms
    rows = a["group"] == g
    right = np.unique(a["right"][rows])
    values = np.zeros(right.size)
    for k in range(len(fit.causes)):
        own = rows & (a["cause"] == k)
        i = np.searchsorted(a["right"][own], right, side="right")
        values += np.concatenate(([0.0], a["cif"][own]))[i]
    return right, values
