#!/usr/bin/env python3
"""Checks the reference model against known results of its pieces: the number
format, the 27-line tables report of a worked sample, objective values,
gradients and Hessian diagonals at the starting point, greatest convex
minorants, the step-size search, the optimality test and the solution
listing."""

import math
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tilmar_reference as ref  # noqa: E402

WORKED_SAMPLE = """5 2
0.5 1.25 0 1
0 3 -1 2
1.25 0 0 -1
0.5 1.25 0 1
1.25 0 0 -1
"""

WORKED_TABLES = """K: 2
T: 
   0.5
  1.25
     3
distIndex{1}:
     1
     2
     0
distIndex{2}:
     0
     1
     2
needLagrangian: 1
Ni::
     i     n
     2     2
Nki(1)::
     i     n
Nkij(1)::
     i     j     n
     1     2     2
Nki(2)::
     i     n
     3     1
Nkij(2)::
     i     j     n
"""

SET_SAMPLE_LINES = [
    "CCRICsolver::SetSample(..) entered",
    "Determining timeSize",
    "Filling time array",
    "Sorting time array",
    "Determining fTimeSize",
    "Filling fTime array",
    "Filling processedSample array",
    "Sorting processedSample array",
    "Determining fNiSize, fNkiSize, fNkijSize",
    "Allocating fNi, fNki, fNkij arrays",
    "Filling fNi, fNki, fNkij arrays",
]


def LoadModel(sampleText, fullOutput=False, accuracy=0.001):
    streams = ref.Streams()
    model = ref.Model(accuracy, fullOutput, 100, streams)
    sample, N, K = ref.ParseSample(sampleText)
    model.SetSample(sample, N, K)
    return model


def RunOn(sampleText, options):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sample.txt")
        with open(path, "w") as f:
            f.write(sampleText)
        out, err, outFile = ref.Run(["-i", path] + options)
        return out, err.replace(path, "SAMPLE"), outFile


class FormatTest(unittest.TestCase):
    def test_general_format_with_three_digit_exponent(self):
        cases = [
            (0.5, "0.5"), (3.0, "3"), (1.25, "1.25"), (1e100, "1e+100"),
            (6.103515625e-05, "6.10352e-005"), (1e6, "1e+006"), (123456789.0, "1.23457e+008"),
            (0.0001, "0.0001"), (100000.0, "100000"), (-0.0, "-0"), (1e-310, "1e-310"),
            (float("inf"), "inf"), (-float("inf"), "-inf"), (ref.DEFAULT_NAN, "-nan"),
            (-ref.DEFAULT_NAN, "nan"), (0.1 + 0.2, "0.3"), (999999.5, "1e+006"),
        ]
        for value, text in cases:
            self.assertEqual(ref.FormatDouble(value), text, repr(value))

    def test_c_results_of_invalid_operations(self):
        self.assertEqual(ref.FormatDouble(ref.Log(0.0)), "-inf")
        self.assertEqual(ref.FormatDouble(ref.Log(-1.0)), "-nan")
        self.assertEqual(ref.FormatDouble(ref.Div(1.0, 0.0)), "inf")
        self.assertEqual(ref.FormatDouble(ref.Div(1.0, -0.0)), "-inf")
        self.assertEqual(ref.FormatDouble(ref.Div(-2.0, 0.0)), "-inf")
        self.assertEqual(ref.FormatDouble(ref.Div(0.0, 0.0)), "-nan")


class ReductionTest(unittest.TestCase):
    def test_worked_sample_tables(self):
        m = LoadModel(WORKED_SAMPLE)
        self.assertEqual(m.time, [0.5, 1.25, 3.0])
        self.assertEqual(m.ni, [[1, 2]])
        self.assertEqual(m.nki, [[], [[2, 1]]])
        self.assertEqual(m.nkij, [[[0, 1, 2]], []])
        self.assertTrue(m.needLagrangian)
        self.assertEqual(m.distIndex, [[0, 1, -1], [-1, 0, 1]])
        self.assertEqual(m.distSize, [2, 2])
        self.assertEqual(m.tolerance, 0.005)

    def test_report_with_and_without_full_output(self):
        self.assertEqual(LoadModel(WORKED_SAMPLE, True).s.OutText(), WORKED_TABLES)
        first13 = "".join(WORKED_TABLES.splitlines(True)[:13])
        self.assertEqual(LoadModel(WORKED_SAMPLE, False).s.OutText(), first13)

    def test_progress_lines(self):
        m = LoadModel(WORKED_SAMPLE)
        expected = SET_SAMPLE_LINES + ["fNeedLagrangian: 1", "Calculating fDistIndex, fDistSize",
                                       "Writing tables to fOutput", "Freeing local arrays",
                                       "CCRICsolver::SetSample(..) left"]
        self.assertEqual(m.s.ErrTextAll(), "".join(line + "\n" for line in expected))

    def test_class_rules(self):
        # Left-only records with different negative causes stay apart; the last
        # left-only time at the last grid time turns the Lagrange term off; a
        # cause without events is supported by the left-only times.
        m = LoadModel("4 2\n2 0 0 -1\n2 9 5 -2\n0 1 -1 1\n0.5 1 0 1\n")
        self.assertEqual(m.time, [0.5, 1.0, 2.0])
        self.assertEqual(m.ni, [[2, 1], [2, 1]])
        self.assertFalse(m.needLagrangian)
        self.assertEqual(m.distIndex, [[0, 1, 2], [-1, -1, 0]])
        self.assertEqual(m.distSize, [3, 1])

    def test_no_left_only_record_needs_the_lagrangian(self):
        self.assertTrue(LoadModel("1 1\n0 1 -1 1\n").needLagrangian)
        self.assertTrue(LoadModel("0 1\n").needLagrangian)


class ObjectiveTest(unittest.TestCase):
    # (sample, Phi at the start, start, gradient, Hessian diagonal)
    CASES = [
        ("3 1\n0 1 -1 1\n0 1 -1 1\n2 0 0 -1\n", 3.295837, [[1 / 3, 2 / 3]], [[-6, 3]], [[18, 9]]),
        ("2 1\n1 0 0 -1\n0 2 -1 1\n", 2.837411, [[1 / 3, 2 / 3]], [[3, -2.5]], [[9, 11.25]]),
        ("2 2\n1 0 0 -1\n0 2 -1 1\n", None, [[0.2, 0.4], [0.2]], [[5, -5.5], [2]], [[25, 31.25], [50]]),
        (WORKED_SAMPLE, 11.598983, [[1 / 6, 1 / 3], [1 / 6, 1 / 3]], [[12, -7], [12, -10]],
         [[72, 216], [72, 81]]),
    ]

    def test_examples(self):
        for sample, phi, start, grad, hdiag in self.CASES:
            m = LoadModel(sample)
            dist = m.AllocateDist()
            m.StartDistribution(dist)
            self.assertEqual(dist, start)
            if phi is not None:
                self.assertAlmostEqual(m.Phi(dist), phi, places=6)
            out = m.AllocateDist()
            for operation, expected in ((m.Gradient, grad), (m.HessianDiagonal, hdiag)):
                for _ in range(2):  # a second call on the same output gives the same
                    operation(dist, out)
                    for got, want in zip(out, expected):
                        for g, w in zip(got, want):
                            self.assertAlmostEqual(g, w, places=9)

    def test_start_ramp(self):
        m = ref.Model(0.001, False, 100, ref.Streams())
        m.K, m.distSize = 2, [3, 2]
        dist = m.AllocateDist()
        m.StartDistribution(dist)
        self.assertEqual(dist, [[1 / 7, 2 / 7, 3 / 7], [1 / 7, 2 / 7]])

    def test_empty_lists(self):
        m = LoadModel("0 1\n")
        self.assertEqual(m.distSize, [0])
        self.assertEqual(m.Phi([[]]), 0.0)


class GreatestConvexMinorantTest(unittest.TestCase):
    CASES = [
        ([0], [0], [0, -1], []),
        ([0, 4], [0, 2], [0, 1, -1], [0.5]),
        ([0, 1, 2, 3], [0, 2, 4, 6], [0, 3, -1], [2, 2, 2]),
        ([0, 1, 2, 3], [0, 1, 1, 3], [0, 2, 3, -1], [0.5, 0.5, 2]),
        ([0, 1, 1, 1, 2], [0, 5, 3, 3, 4], [0, 4, -1], [2, 2, 2, 2]),
        ([0, 1, 2, 2, 2], [0, 1, 3, 2, 2], [0, 3, -1], [1, 1, 1, 1]),
    ]

    def test_cases(self):
        for G, V, hull, slopes in self.CASES:
            n = len(G) - 1
            hullList = [99] * (n + 2)
            out = [7.0] * n
            ref.GreatestConvexMinorant([float(g) for g in G], [float(v) for v in V], n, hullList, out)
            self.assertEqual(hullList[:len(hull)], hull)
            self.assertEqual(out, slopes)


class StubModel(ref.Model):
    """A model whose gradient is a fixed linear function: grad = x - y."""

    def __init__(self, sizes, y, needLagrangian):
        super().__init__(0.001, False, 100, ref.Streams())
        self.K, self.distSize, self.y, self.needLagrangian = len(sizes), sizes, y, needLagrangian
        self.gradientCalls = 0
        self.tolerance = 0.001

    def Gradient(self, dist, grad):
        self.gradientCalls += 1
        for k in range(self.K):
            for j in range(self.distSize[k]):
                grad[k][j] = dist[k][j] - self.y[k][j]


class LineSearchTest(unittest.TestCase):
    def search(self, model, current, target):
        shape = lambda: [[0.0] * n for n in model.distSize]  # noqa: E731
        nxt = shape()
        alpha = ref.LineSearch(model, current, target, shape(), shape(), nxt)
        return alpha, nxt, model.s.ErrTextAll()

    def test_no_bound_prints_start_value_and_caps_at_two(self):
        m = StubModel([2], [[0.3, 0.9]], True)
        alpha, nxt, err = self.search(m, [[0.1, 0.2]], [[0.2, 0.5]])
        self.assertTrue(err.startswith("; maxAlpha: 1e+100; alpha: "))
        self.assertEqual(m.gradientCalls, 14)
        self.assertTrue(0 < alpha < 2)
        self.assertEqual(nxt, [[alpha * 0.1 + 0.1, alpha * (0.5 - 0.2) + 0.2]])

    def test_bound_hit_gives_zero_step_without_gradient(self):
        m = StubModel([2], [[0, 0]], True)
        alpha, nxt, err = self.search(m, [[0.0, 0.2]], [[-0.1, 0.5]])
        self.assertEqual((alpha, m.gradientCalls, err), (0.0, 0, "; maxAlpha: 0; alpha: 0"))
        self.assertEqual(nxt, [[0.0, 0.2]])

    def test_total_bound(self):
        m = StubModel([1, 1], [[1], [1]], False)
        alpha, _, err = self.search(m, [[0.25], [0.25]], [[0.5], [0.5]])
        # (1 - 0.5) / 0.5 = 1; always moving forward ends at 1 - 2^-14
        self.assertEqual(alpha, 1 - 2.0 ** -14)
        self.assertTrue(err.startswith("; maxAlpha: 1; alpha: "))

    def test_always_positive_derivative_ends_near_zero(self):
        m = StubModel([1], [[-5.0]], True)
        alpha, _, _ = self.search(m, [[0.5]], [[1.0]])
        self.assertEqual(alpha, 2.0 / 2 ** 14)

    def test_bisection_always_ends(self):
        m = StubModel([2], [[1.0, 0.0]], True)
        # maxAlpha 5e-324: the tolerance underflows and the midpoint stays at 0
        self.search(m, [[0.0, 5e-324]], [[1.0, 0.0]])
        self.assertEqual(m.gradientCalls, 14)


class FenchelTest(unittest.TestCase):
    def test(self):
        cases = [
            ([], [], True, "; FenchelOptimality succeeded"),
            ([[0.5, 1.0]], [[0.0015, -0.0005]], True, "; FenchelOptimality succeeded"),
            ([[0.5, 1.0]], [[0.0, -0.0011]], False, "; failed <basedist, grad>: -0.0011 < -0.001"),
            ([[0.5, 1.0]], [[-1.0, 2.0]], False, "; failed <dist, grad>: abs(1.5) > 0.001"),
            ([[2.0, 0.5]], [[-1.0, 2.0]], False, "; failed <dist, grad>: abs(-1) > 0.001"),
            ([[0.5], [2.0]], [[-1.0], [-5.0]], False, "; failed <basedist, grad>: -1 < -0.001"),
        ]
        for dist, grad, ok, message in cases:
            m = StubModel([len(d) for d in dist], None, True)
            self.assertEqual(ref.FenchelOptimality(m, dist, grad), ok)
            self.assertEqual(m.s.ErrTextAll(), message)


class SolveTest(unittest.TestCase):
    def test_solution_listing(self):
        s = ref.Streams()
        ref.WriteSolution(s, [[0.1, 0.25], [], [0.5]])
        self.assertEqual(s.OutText(), "     solution{1}:           0.1\n          0.25\n"
                                      "     solution{2}:     solution{3}:           0.5\n")

    def test_no_iterations(self):
        out, err, _ = RunOn(WORKED_SAMPLE, ["-n", "0", "-f"])
        self.assertTrue(out.endswith("conv::\n     phi       alpha    stepSize\n"
                                     "     solution{1}:      0.166667\n      0.333333\n"
                                     "     solution{2}:      0.166667\n      0.333333\n"))
        self.assertNotIn("Iteration", err)

    def test_whole_progress_of_a_run(self):
        out, err, outFile = RunOn(WORKED_SAMPLE, ["-n1", "-o", "result.txt"])
        self.assertEqual(outFile, "result.txt")
        lines = err.splitlines()
        self.assertEqual(lines[:6], ["Constructing inFile(SAMPLE)", "Reading sample data from inFile",
                                     "Destructing inFile", "Constructing outFile(result.txt)",
                                     "Constructing CRICSolver object",
                                     "Sending sample data to the CRICSolver object"])
        self.assertEqual(lines[6:17], SET_SAMPLE_LINES)
        self.assertEqual(lines[22:], ["Allocating dist", "Solving", "CICMSolver::Solve(...) entered",
                                      "Iteration 0; failed <basedist, grad>: -7 < -0.005; maxAlpha: 1; "
                                      "alpha: 0.999939",
                                      "CICMSolver::Solve(...) left", "Cleanup"])
        self.assertTrue(out.startswith("K: 2\n"))

    def test_converges_to_the_closed_form(self):
        # Worked sample: cause 2's right-only record and cause 1's interval
        # record against two left-only records at 1.25; the estimate puts
        # mass 0.6 on cause 2 by time 3 and 0.4 on cause 1 by 1.25.
        out, _, _ = RunOn(WORKED_SAMPLE, ["-a", "1e-9", "-n", "1000"])
        values = [float(w) for w in out.split("solution{1}:")[1].replace("solution{2}:", "").split()]
        for got, want in zip(values, [0.0, 0.4, 0.0, 0.6]):
            self.assertAlmostEqual(got, want, places=5)


if __name__ == "__main__":
    unittest.main()
