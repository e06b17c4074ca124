"""tilmar: the certified nonparametric maximum-likelihood estimate of the
cumulative incidence functions from interval-censored competing-risks data.

    import pandas as pd, tilmar
    data = pd.read_csv("examples/breast-cosmesis.csv")
    fit = tilmar.cif_npmle(data)
    fit.table, fit.loglik, fit.predict([12, 24, 36])
    fit.plot()

cif_npmle estimates (with bootstrap bands on request), cif_test compares
groups by a permutation likelihood-ratio test.
"""

from ._core import __version__
from ._fit import CifFit, CifTest, ConvergenceWarning, cif_npmle, cif_test

__all__ = ["CifFit", "CifTest", "ConvergenceWarning", "cif_npmle", "cif_test", "__version__"]
