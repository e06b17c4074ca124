"""The picture: written, decoded, and holding what tilmar-results draws."""

import matplotlib

matplotlib.use("Agg")

import matplotlib.image as mpimg  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import tilmar  # noqa: E402
from conftest import SOURCE, read_table  # noqa: E402


def colour_pixels(image, hex_colour, tolerance=0.02):
    rgb = np.array([int(hex_colour[i:i + 2], 16) / 255 for i in (1, 3, 5)])
    return int(np.sum(np.all(np.abs(image[:, :, :3] - rgb) < tolerance, axis=2)))


def test_the_picture_draws_every_cause_its_boxes_bands_and_total(tmp_path):
    fit = tilmar.cif_npmle(read_table(SOURCE / "examples" / "mixed-case-3causes.csv"), bootstrap=20)
    ax = fit.plot(xlabel="months", title="Mixed case")
    path = tmp_path / "mixed.png"
    ax.figure.savefig(path, dpi=100)
    plt.close(ax.figure)
    image = mpimg.imread(path)
    assert image.shape[:2] == (500, 800)
    # The three causes' lines in Okabe-Ito blue, vermillion and green, and the black total.
    for colour in ("#0072B2", "#D55E00", "#009E73", "#000000"):
        assert colour_pixels(image, colour) > 100, colour
    labels = [text.get_text() for text in ax.get_legend().get_texts()]
    assert labels == ["cause 1", "cause 2", "cause 3", "total"] + [
        f"cause {k}: {what}" for what in ("rises in the box", "pointwise band") for k in (1, 2, 3)]
    # One box per atom that is not a single time; the curves end at the last observed time.
    wide = int(np.sum(fit.table.left < fit.table.right))
    assert len(ax.patches) == wide > 0
    assert ax.get_xlim() == (0, fit.summary["fits"][0]["last_time"])
    assert [max(line.get_xdata()) for line in ax.get_lines()[:3]] == [fit.summary["fits"][0]["last_time"]] * 3


def test_groups_with_bands_have_a_panel_each(tmp_path):
    data = read_table(SOURCE / "examples" / "breast-cosmesis.csv")
    data["arm"] = np.where(np.arange(len(data)) % 2 == 0, "radiotherapy", "with chemotherapy")
    fit = tilmar.cif_npmle(data, group="arm", bootstrap=10)
    ax = fit.plot(xlabel="months")
    panels = [a for a in ax.figure.axes if a.axison]
    assert [a.get_title() for a in panels] == ["radiotherapy", "with chemotherapy"]
    ax.figure.savefig(tmp_path / "arms.svg")
    plt.close(ax.figure)
    assert (tmp_path / "arms.svg").read_text().startswith("<?xml")

    fig, ax = plt.subplots()
    assert tilmar.cif_npmle(data, group="arm").plot(ax=ax, boxes=False) is ax
    plt.close(fig)
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["radiotherapy: cause 1",
                                                                   "with chemotherapy: cause 1"]
    # One colour for the one cause, a line style per group.
    assert [line.get_color() for line in ax.get_lines()] == ["#0072B2", "#0072B2"]
    assert ax.get_lines()[0].get_linestyle() != ax.get_lines()[1].get_linestyle()
