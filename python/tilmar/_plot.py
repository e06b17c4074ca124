"""The picture of an estimate, as tilmar-results draws it: per cause (and
group) the step curve of the cumulative incidence up to the group's last
observed time; over each atom (l, r] that is not a single time a shaded box
from F(l) to F(r), since the estimate does not say where in it the mass lies
(the curve leaves off at l and takes up again at r); the bootstrap bands as
translucent regions with thin edges; the total of two or more causes in
black. Okabe-Ito colours by cause, line styles that stay apart in grey (by
cause, or by group when there are groups); with bands and groups, one panel
per group."""

import math

import numpy as np

# The Okabe-Ito colours, the ones that read well on white first; black is
# the total's.
OKABE_ITO = ["#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#F0E442"]
# Solid, dashed, dotted, dash-dot, long dash: dash lengths in points.
DASHES = [(), (5, 2.5), (1.2, 2), (6, 2, 1.2, 2), (10, 3)]
TOTAL_DASH = (7, 2, 2, 2, 2, 2)
LINE_WIDTH = 1.6
TOTAL_WIDTH = 1.1


def _style(dash, width):
    """A matplotlib line style with dashes in points (matplotlib scales
    them by the line width)."""
    return "-" if not dash else (0, tuple(d / width for d in dash))


def plot(fit, ax=None, colors=None, linestyles=None, xlabel="time", ylabel="cumulative incidence", title=None,
         boxes=True, bands=True, total=None, legend="outside", xlim=None, ylim=None):
    import matplotlib.pyplot as plt

    G = len(fit.summary["fits"])
    K = len(fit.causes)
    colors = list(colors) if colors is not None else OKABE_ITO
    if linestyles is None:
        linestyles = [_style(d, LINE_WIDTH) for d in DASHES]
    bands = bands and fit.bootstrap is not None
    if total is None:
        total = K >= 2
    a = fit._atoms
    if xlim is None:
        finite = np.concatenate((a["left"][np.isfinite(a["left"])], a["right"][~np.isfinite(a["left"])]))
        low = float(finite.min()) if finite.size else 0.0
        high = max(fit_["last_time"] for fit_ in fit.summary["fits"])
        if low > 0 and low <= high / 2:
            low = 0.0
        xlim = (low, high if high > low else low + 1)
    if ylim is None:
        tops = [a["cif"]] + ([a["upper"]] if bands else []) + ([_total(fit, g)[1] for g in range(G)] if total else [])
        top = max((float(np.max(t)) for t in tops if len(t)), default=0.0)
        if not top > 0:
            top = 1.0
        ylim = (0.0, 1.0 if 0.8 < top < 1.05 else top)

    panels = G if bands and fit.groups is not None and ax is None else 1
    legend_ax = None
    if ax is None and panels > 1:
        # The panels in rows of about as many as there are rows, the legend
        # in a column of its own on the right.
        columns = math.ceil(math.sqrt(panels))
        rows = math.ceil(panels / columns)
        fig = plt.figure(figsize=(8, 5), layout="constrained")
        grid = fig.add_gridspec(rows, columns + 1, width_ratios=[1] * columns + [0.7])
        axes = [fig.add_subplot(grid[p // columns, p % columns]) for p in range(panels)]
        legend_ax = fig.add_subplot(grid[:, columns])
        legend_ax.axis("off")
    elif ax is None:
        _, ax = plt.subplots(figsize=(8, 5), layout="constrained")
        axes = [ax]
    else:
        axes = [ax]
    for p, panel in enumerate(axes):
        shown = [p] if panels > 1 else range(G)
        _draw(fit, panel, shown, colors, linestyles, boxes, bands, total, xlim, ylim)
        panel.set_xlabel(xlabel)
        panel.set_ylabel(ylabel)
        if panels > 1:
            panel.set_title(str(fit.groups[p]), fontsize="medium")
    if title is not None:
        (axes[0].figure.suptitle if panels > 1 else axes[0].set_title)(title)
    if legend:
        handles, labels = _legend(fit, colors, linestyles, boxes, bands, total)
        if legend_ax is not None:
            legend_ax.legend(handles, labels, loc="upper left", frameon=False, borderaxespad=0)
        elif legend == "outside":
            axes[0].legend(handles, labels, loc="upper left", bbox_to_anchor=(1.02, 1), frameon=False,
                           borderaxespad=0)
        else:
            axes[0].legend(handles, labels, loc=legend, frameon=False)
    return axes[0]


def _draw(fit, ax, groups, colors, linestyles, boxes, bands, total, xlim, ylim):
    import matplotlib.patches as mpatches
    from matplotlib.colors import to_rgba

    grouped = fit.groups is not None
    for g, k, left, right, mass, cif, lower, upper in fit._curves():
        if g not in groups:
            continue
        end = fit.summary["fits"][g]["last_time"]
        color = colors[k % len(colors)]
        style = linestyles[(g if grouped else k) % len(linestyles)]
        if bands and len(right):
            xs = np.concatenate((right, [end]))
            ax.fill_between(xs, np.append(lower, lower[-1]), np.append(upper, upper[-1]), step="post",
                            facecolor=to_rgba(color, 0.12), edgecolor="none")
            for edge in (lower, upper):
                ax.step(xs, np.append(edge, edge[-1]), where="post", color=to_rgba(color, 0.6), linewidth=0.5)
        before = np.concatenate(([0.0], cif[:-1]))
        wide = (left < right) & (cif != before)
        starts = np.where(np.isfinite(left), left, xlim[0])
        if boxes:
            for i in np.flatnonzero(wide):
                ax.add_patch(mpatches.Rectangle((starts[i], before[i]), right[i] - starts[i], cif[i] - before[i],
                                                facecolor=to_rgba(color, 0.3), edgecolor="none"))
        # The curve: flat to each atom's left end, then up at an exact time,
        # or on from the atom's right end where the rise lies in a box.
        xs, ys = [xlim[0]], [0.0]
        for i in range(len(right)):
            xs.append(starts[i])
            ys.append(before[i])
            if wide[i]:
                xs += [np.nan, right[i]]
                ys += [np.nan, cif[i]]
            else:
                xs.append(right[i])
                ys.append(cif[i])
        xs.append(end)
        ys.append(ys[-1] if len(right) else 0.0)
        ax.plot(xs, ys, color=color, linestyle=style, linewidth=LINE_WIDTH)
    if total:
        for g in groups:
            right, values = _total(fit, g)
            end = fit.summary["fits"][g]["last_time"]
            xs = np.concatenate(([xlim[0]], right, [end]))
            ys = np.concatenate(([0.0], values, [values[-1] if len(values) else 0.0]))
            dash = DASHES[g % len(DASHES)] if grouped else TOTAL_DASH
            ax.step(xs, ys, where="post", color="black", linestyle=_style(dash, TOTAL_WIDTH), linewidth=TOTAL_WIDTH)
    ax.set_xlim(*xlim)
    ax.set_ylim(*ylim)
    ax.yaxis.grid(True, color="#E0E0E0", linewidth=0.5)
    ax.set_axisbelow(True)
    for side in ("top", "right"):
        ax.spines[side].set_visible(False)


def _legend(fit, colors, linestyles, boxes, bands, total):
    import matplotlib.patches as mpatches
    from matplotlib.colors import to_rgba
    from matplotlib.lines import Line2D

    grouped = fit.groups is not None
    numbered = all(name == str(i + 1) for i, name in enumerate(fit.causes))
    cause_label = [f"cause {name}" if numbered else str(name) for name in fit.causes]
    handles, labels = [], []
    for g in range(len(fit.summary["fits"])):
        for k in range(len(fit.causes)):
            style = linestyles[(g if grouped else k) % len(linestyles)]
            handles.append(Line2D([], [], color=colors[k % len(colors)], linestyle=style, linewidth=LINE_WIDTH))
            labels.append(f"{fit.groups[g]}: {cause_label[k]}" if grouped else cause_label[k])
    if total:
        for g in range(len(fit.summary["fits"])):
            dash = DASHES[g % len(DASHES)] if grouped else TOTAL_DASH
            handles.append(Line2D([], [], color="black", linestyle=_style(dash, TOTAL_WIDTH), linewidth=TOTAL_WIDTH))
            labels.append(f"{fit.groups[g]}: total" if grouped else "total")
    a = fit._atoms
    one = len(fit.causes) == 1
    if boxes:
        for k in range(len(fit.causes)):
            own = a["cause"] == k
            if np.any((a["left"][own] < a["right"][own]) & (a["mass"][own] > 0)):
                handles.append(mpatches.Patch(facecolor=to_rgba(colors[k % len(colors)], 0.35), edgecolor="none"))
                labels.append("rises in the box" if one else f"{cause_label[k]}: rises in the box")
    if bands:
        for k in range(len(fit.causes)):
            color = colors[k % len(colors)]
            handles.append(mpatches.Patch(facecolor=to_rgba(color, 0.14), edgecolor=to_rgba(color, 0.6),
                                          linewidth=0.5))
            labels.append("pointwise band" if one else f"{cause_label[k]}: pointwise band")
    return handles, labels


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
