#!/usr/bin/env python3
"""A second, independent model of everything tilmar writes.

Given tilmar's command-line options (-a, -f, -n, -i, -o) and a valid sample,
it produces the text tilmar writes to its output stream (the model tables,
with -f the iteration report blocks, the solution listing) and to standard
error (every progress line), so that the two programs can be compared byte
for byte.

Python floats are IEEE doubles and every operation below is one double
operation, in the order tilmar performs it. Python raises where C gives
infinities and not-a-numbers (division by zero, log of 0 or of a negative
number), so those operations go through the helpers `Div`, `Log` and `Sqrt`,
which return what the C operations return on this platform (the invalid
operations give the negative "default" not-a-number).
"""

import math
import os
import re
import sys

INF = float("inf")
DEFAULT_NAN = INF - INF  # the not-a-number an invalid operation produces


# ---------------------------------------------------------------- arithmetic

def Div(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        if a != a:
            return a
        if a == 0.0:
            return DEFAULT_NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)


def Log(x):
    if x != x:
        return x
    if x < 0.0:
        return DEFAULT_NAN
    if x == 0.0:
        return -INF
    return math.log(x)


def Sqrt(x):
    if x != x:
        return x
    if x < 0.0:
        return DEFAULT_NAN
    return math.sqrt(x)


# ---------------------------------------------------------------- formatting

_EXPONENT = re.compile(r"e([+-])(\d+)$")


def FormatDouble(x):
    """%g with 6 significant digits; a scientific exponent has its sign and
    at least three digits; inf, -inf, nan and -nan as C writes them."""
    if x != x:
        return "-nan" if math.copysign(1.0, x) < 0.0 else "nan"
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    text = "%.6g" % x
    return _EXPONENT.sub(lambda m: "e" + m.group(1) + m.group(2).rjust(3, "0"), text)


def Pad(text, width):
    return text.rjust(width)


# ---------------------------------------------------------------- streams

class Streams:
    """Collects the output stream's text and the standard-error lines."""

    def __init__(self):
        self.out = []
        self.err = []
        self.errPending = []

    def Out(self, text):
        self.out.append(text)

    def OutLine(self, text=""):
        self.out.append(text + "\n")

    def ErrText(self, text):
        self.errPending.append(text)

    def ErrLine(self, text=""):
        self.errPending.append(text)
        self.err.append("".join(self.errPending) + "\n")
        self.errPending = []

    def OutText(self):
        return "".join(self.out)

    def ErrTextAll(self):
        return "".join(self.err) + "".join(self.errPending)


# ---------------------------------------------------------------- the model

class Model:
    """The reduced sample and the objective with its derivatives."""

    def __init__(self, accuracy, fullOutput, maxIterations, streams):
        self.accuracy = accuracy
        self.fullOutput = fullOutput
        self.maxIterations = maxIterations
        self.s = streams

    # --- reduction of the sample to the grid and the counted classes

    def SetSample(self, sample, N, K):
        s = self.s
        s.ErrLine("CCRICsolver::SetSample(..) entered")
        self.K = K
        s.ErrLine("Determining timeSize")
        s.ErrLine("Filling time array")
        timeArray = []  # [time, record, endpoint, timeIndex]
        for i, (leftTime, rightTime, leftFlag, cause) in enumerate(sample):
            if leftFlag >= 0:
                timeArray.append([leftTime, i, 0, -1])
            if cause >= 0:
                timeArray.append([rightTime, i, 1, -1])
        s.ErrLine("Sorting time array")
        timeArray.sort(key=lambda e: e[0])
        s.ErrLine("Determining fTimeSize")
        s.ErrLine("Filling fTime array")
        self.time = []
        for n, entry in enumerate(timeArray):
            if n == 0 or entry[0] != timeArray[n - 1][0]:
                # -0.0 and 0.0 are one time, kept as 0 whichever came first.
                self.time.append(0.0 if entry[0] == 0 else entry[0])
            entry[3] = len(self.time) - 1
        timeSize = len(self.time)

        s.ErrLine("Filling processedSample array")
        processed = [[-1, -1, rec[3]] for rec in sample]  # leftIndex, rightIndex, cause
        for entry in timeArray:
            processed[entry[1]][entry[2]] = entry[3]
        s.ErrLine("Sorting processedSample array")
        processed.sort()
        s.ErrLine("Determining fNiSize, fNkiSize, fNkijSize")
        s.ErrLine("Allocating fNi, fNki, fNkij arrays")
        s.ErrLine("Filling fNi, fNki, fNkij arrays")
        self.ni = []                          # [timeIndex, count]
        self.nki = [[] for _ in range(K)]     # [timeIndex, count]
        self.nkij = [[] for _ in range(K)]    # [leftIndex, rightIndex, count]
        last = None
        for n, (left, right, cause) in enumerate(processed):
            if n > 0 and processed[n - 1] == processed[n]:
                last[-1] += 1
                continue
            if left == -1:
                last = [right, 1]
                self.nki[cause - 1].append(last)
            elif right == -1:
                last = [left, 1]
                self.ni.append(last)
            else:
                last = [left, right, 1]
                self.nkij[cause - 1].append(last)

        self.sampleSize = float(N)
        self.tolerance = self.sampleSize * self.accuracy
        if self.ni:
            self.needLagrangian = self.ni[-1][0] < timeSize - 1
        else:
            self.needLagrangian = True
        s.ErrLine("fNeedLagrangian: " + ("1" if self.needLagrangian else "0"))

        s.ErrLine("Calculating fDistIndex, fDistSize")
        self.distIndex = []
        self.distSize = []
        for k in range(K):
            index = [-1] * timeSize
            for t, _ in self.ni:
                index[t] = 0
            for t, _ in self.nki[k]:
                index[t] = 0
            for l, r, _ in self.nkij[k]:
                index[l] = 0
                index[r] = 0
            size = 0
            for j in range(timeSize):
                if index[j] == 0:
                    index[j] = size
                    size += 1
            self.distIndex.append(index)
            self.distSize.append(size)

        s.ErrLine("Writing tables to fOutput")
        self.WriteTables()
        s.ErrLine("Freeing local arrays")
        s.ErrLine("CCRICsolver::SetSample(..) left")

    def WriteTables(self):
        s = self.s
        s.OutLine("K: " + str(self.K))
        s.OutLine("T: ")
        for t in self.time:
            s.OutLine(Pad(FormatDouble(t), 6))
        for k in range(self.K):
            s.OutLine("distIndex{" + str(k + 1) + "}:")
            for p in self.distIndex[k]:
                s.OutLine(Pad(str(p + 1), 6))
        if not self.fullOutput:
            return
        s.OutLine("needLagrangian: " + ("1" if self.needLagrangian else "0"))
        s.OutLine("Ni::")
        s.OutLine(Pad("i", 6) + Pad("n", 6))
        for t, c in self.ni:
            s.OutLine(" " + Pad(str(t + 1), 5) + " " + Pad(str(c), 5))
        for k in range(self.K):
            s.OutLine("Nki(" + str(k + 1) + ")::")
            s.OutLine(Pad("i", 6) + Pad("n", 6))
            for t, c in self.nki[k]:
                s.OutLine(" " + Pad(str(t + 1), 5) + " " + Pad(str(c), 5))
            s.OutLine("Nkij(" + str(k + 1) + ")::")
            s.OutLine(Pad("i", 6) + Pad("j", 6) + Pad("n", 6))
            for l, r, c in self.nkij[k]:
                s.OutLine(" " + Pad(str(l + 1), 5) + " " + Pad(str(r + 1), 5) + " " + Pad(str(c), 5))

    # --- objective, derivatives, start

    def Total(self, dist):
        if not self.needLagrangian:
            return 1.0
        total = 0.0
        for k in range(self.K):
            n = self.distSize[k]
            if n > 0:
                total = total + dist[k][n - 1]
        return total

    def Remainder(self, dist, total, timeIndex):
        r = total
        for k in range(self.K):
            r = r - dist[k][self.distIndex[k][timeIndex]]
        return r

    def Phi(self, dist):
        total_sum = 0.0
        for k in range(self.K):
            index = self.distIndex[k]
            x = dist[k]
            for t, c in self.nki[k]:
                total_sum = total_sum - float(c) * Log(x[index[t]])
            for l, r, c in self.nkij[k]:
                total_sum = total_sum - float(c) * Log(x[index[r]] - x[index[l]])
        S = self.Total(dist)
        for t, c in self.ni:
            total_sum = total_sum - float(c) * Log(self.Remainder(dist, S, t))
        if self.needLagrangian:
            return total_sum + S * self.sampleSize
        return total_sum

    def Gradient(self, dist, grad):
        for k in range(self.K):
            g = grad[k]
            for j in range(len(g)):
                g[j] = 0.0
        for k in range(self.K):
            index = self.distIndex[k]
            x = dist[k]
            g = grad[k]
            for t, c in self.nki[k]:
                p = index[t]
                g[p] = g[p] - Div(float(c), x[p])
            for l, r, c in self.nkij[k]:
                pl = index[l]
                pr = index[r]
                q = Div(float(c), x[pr] - x[pl])
                g[pl] = g[pl] + q
                g[pr] = g[pr] - q
        S = self.Total(dist)
        lam = self.sampleSize
        for t, c in self.ni:
            gi = Div(float(c), self.Remainder(dist, S, t))
            if self.needLagrangian:
                lam = lam - gi
            for k in range(self.K):
                p = self.distIndex[k][t]
                grad[k][p] = grad[k][p] + gi
        if self.needLagrangian:
            for k in range(self.K):
                n = self.distSize[k]
                if n > 0:
                    grad[k][n - 1] = grad[k][n - 1] + lam

    def HessianDiagonal(self, dist, hdiag):
        for k in range(self.K):
            h = hdiag[k]
            for j in range(len(h)):
                h[j] = 0.0
        for k in range(self.K):
            index = self.distIndex[k]
            x = dist[k]
            h = hdiag[k]
            for t, c in self.nki[k]:
                p = index[t]
                f = x[p]
                h[p] = h[p] + Div(float(c), f * f)
            for l, r, c in self.nkij[k]:
                pl = index[l]
                pr = index[r]
                D = x[pr] - x[pl]
                hh = Div(float(c), D * D)
                h[pl] = h[pl] + hh
                h[pr] = h[pr] + hh
        S = self.Total(dist)
        acc = 0.0
        for t, c in self.ni:
            R = self.Remainder(dist, S, t)
            hh = Div(float(c), R * R)
            if self.needLagrangian:
                acc = acc + hh
            for k in range(self.K):
                p = self.distIndex[k][t]
                hdiag[k][p] = hdiag[k][p] + hh
        if self.needLagrangian:
            for k in range(self.K):
                n = self.distSize[k]
                if n > 0:
                    hdiag[k][n - 1] = hdiag[k][n - 1] + acc

    def StartDistribution(self, dist):
        N = self.K + sum(self.distSize)
        for k in range(self.K):
            for j in range(self.distSize[k]):
                dist[k][j] = (j + 1) / N

    def AllocateDist(self):
        return [[0.0] * n for n in self.distSize]


# ---------------------------------------------------------------- the engine

MAX_HALVINGS = 14


def GreatestConvexMinorant(G, V, n, hullList, slopes):
    hullList[0] = 0
    count = 1
    d = 1
    while d <= n:
        k = d + 1
        while k <= n and G[k] - G[d] == 0.0:
            k += 1
        c = d
        for j in range(d + 1, k):
            if V[j] < V[c]:
                c = j
        top = count - 1
        while True:
            p = hullList[top]
            s = Div(V[c] - V[p], G[c] - G[p])
            if top == 0:
                break
            if s > slopes[p - 1]:
                break
            top -= 1
        hullList[top + 1] = c
        count = top + 2
        slopes[c - 1] = s
        d = k
    hullList[count] = -1
    for m in range(1, count):
        a = hullList[m - 1]
        b = hullList[m]
        for j in range(a + 1, b):
            slopes[j - 1] = slopes[b - 1]
    v = hullList[count - 1]
    for j in range(v + 1, n + 1):
        slopes[j - 1] = slopes[v - 1]


def StepDist(base, direction, alpha, result):
    for k in range(len(base)):
        b = base[k]
        d = direction[k]
        r = result[k]
        for j in range(len(b)):
            r[j] = alpha * d[j] + b[j]


def LineSearch(model, current, target, direction, trialGradient, nxt):
    s = model.s
    K = model.K
    for k in range(K):
        for j in range(model.distSize[k]):
            direction[k][j] = target[k][j] - current[k][j]
    maxAlpha = 1e100
    for k in range(K):
        n = model.distSize[k]
        if n <= 0:
            continue
        x = current[k]
        d = direction[k]
        if d[0] < 0.0:
            candidate = -Div(x[0], d[0])
            if maxAlpha >= candidate:
                maxAlpha = candidate
        for j in range(1, n):
            if d[j - 1] - d[j] > 0.0:
                candidate = Div(x[j] - x[j - 1], d[j - 1] - d[j])
                if maxAlpha >= candidate:
                    maxAlpha = candidate
    if not model.needLagrangian:
        A = 0.0
        B = 0.0
        for k in range(K):
            n = model.distSize[k]
            if n > 0:
                A = A + direction[k][n - 1]
                B = B + current[k][n - 1]
        if A > 0.0:
            candidate = Div(1.0 - B, A)
            if maxAlpha >= candidate:
                maxAlpha = candidate
    s.ErrText("; maxAlpha: " + FormatDouble(maxAlpha))
    if not (maxAlpha < 2.0):
        maxAlpha = 2.0
    hi = maxAlpha
    lo = 0.0
    tolerance = 0.0001 * maxAlpha
    alpha = 0.5 * maxAlpha
    halvings = 0
    while hi - lo > tolerance and halvings < MAX_HALVINGS:
        halvings += 1
        alpha = (hi + lo) * 0.5
        StepDist(current, direction, alpha, nxt)
        model.Gradient(nxt, trialGradient)
        total = 0.0
        for k in range(K):
            d = direction[k]
            tg = trialGradient[k]
            for j in range(model.distSize[k]):
                total = total + d[j] * tg[j]
        if total > 0.0:
            hi = alpha
        else:
            lo = alpha
    StepDist(current, direction, alpha, nxt)
    s.ErrText("; alpha: " + FormatDouble(alpha))
    return alpha


def FenchelOptimality(model, dist, grad):
    s = model.s
    tol = model.tolerance
    inner = 0.0
    for k in range(model.K):
        partial = 0.0
        for j in range(model.distSize[k] - 1, -1, -1):
            partial = partial + grad[k][j]
            if not (partial >= -tol):
                s.ErrText("; failed <basedist, grad>: " + FormatDouble(partial) + " < " + FormatDouble(-tol))
                return False
            inner = inner + dist[k][j] * grad[k][j]
    if not (-tol <= inner and inner <= tol):
        s.ErrText("; failed <dist, grad>: abs(" + FormatDouble(inner) + ") > " + FormatDouble(tol))
        return False
    s.ErrText("; FenchelOptimality succeeded")
    return True


def ReportGCM(s, iteration, cause, G, V, n, hullList):
    s.OutLine("iteration(" + str(iteration) + ").GCM(" + str(cause) + ")::")
    s.OutLine(Pad("G", 14) + Pad("V", 14) + Pad("inHull", 8))
    inHull = set()
    for h in hullList:
        if h < 0:
            break
        inHull.add(h)
    for j in range(n + 1):
        s.OutLine(" " + Pad(FormatDouble(G[j]), 13) + " " + Pad(FormatDouble(V[j]), 13) + " "
                  + Pad("1" if j in inHull else "0", 7))


def ReportDists(s, iteration, cause, n, dist, target, nxt, grad, hdiag):
    s.OutLine("iteration(" + str(iteration) + ").dists(" + str(cause) + ")::")
    s.OutLine("".join(Pad(h, 14) for h in ("start", "new", "optimal", "grad", "hdiag")))
    for j in range(n):
        s.OutLine("".join(" " + Pad(FormatDouble(a[j]), 13) for a in (dist, target, nxt, grad, hdiag)))


def ReportConvergence(s, rows, phiHistory, alphaHistory, stepSizeHistory):
    s.OutLine("conv::")
    s.OutLine(Pad("phi", 8) + Pad("alpha", 12) + Pad("stepSize", 12))
    for r in range(rows):
        s.OutLine(Pad(FormatDouble(phiHistory[r]), 8) + " " + Pad(FormatDouble(alphaHistory[r]), 11) + " "
                  + Pad(FormatDouble(stepSizeHistory[r]), 11))


def Solve(model, dist):
    s = model.s
    full = model.fullOutput
    K = model.K
    s.ErrLine("CICMSolver::Solve(...) entered")
    maxSize = max(model.distSize) if K > 0 else 0
    grad = model.AllocateDist()
    hdiag = model.AllocateDist()
    target = model.AllocateDist()
    direction = model.AllocateDist()
    trialGradient = model.AllocateDist()
    nxt = model.AllocateDist()
    G = [0.0] * (maxSize + 1)
    V = [0.0] * (maxSize + 1)
    hullList = [0] * (maxSize + 2)
    phiHistory = []
    alphaHistory = []
    stepSizeHistory = []
    model.StartDistribution(dist)
    current = dist
    begun = 0
    it = 0
    while it < model.maxIterations:
        begun = it + 1
        s.ErrText("Iteration " + str(it))
        if full:
            phi = model.Phi(current)
            phiHistory.append(phi)
            s.ErrText("; phi = " + FormatDouble(phi))
        model.Gradient(current, grad)
        if FenchelOptimality(model, current, grad):
            s.ErrLine()
            alphaHistory.append(0.0)
            stepSizeHistory.append(0.0)
            break
        model.HessianDiagonal(current, hdiag)
        for k in range(K):
            n = model.distSize[k]
            x = current[k]
            hk = hdiag[k]
            gk = grad[k]
            for i in range(n):
                G[i + 1] = G[i] + hk[i]
                V[i + 1] = (hk[i] * x[i] + V[i]) - gk[i]
            GreatestConvexMinorant(G, V, n, hullList, target[k])
            tk = target[k]
            for i in range(n):
                if not (tk[i] >= 0.0):
                    tk[i] = 0.0
            if full:
                ReportGCM(s, it + 1, k + 1, G, V, n, hullList)
        alpha = LineSearch(model, current, target, direction, trialGradient, nxt)
        if full:
            alphaHistory.append(alpha)
            for k in range(K):
                ReportDists(s, it + 1, k + 1, model.distSize[k], current[k], target[k], nxt[k], grad[k], hdiag[k])
            sq = 0.0
            for k in range(K):
                for i in range(model.distSize[k]):
                    diff = nxt[k][i] - current[k][i]
                    sq = sq + diff * diff
            stepSizeHistory.append(Sqrt(sq))
        s.ErrLine()
        current, nxt = nxt, current
        it += 1
    if current is not dist:
        for k in range(K):
            dist[k][:] = current[k]
    if full:
        ReportConvergence(s, begun, phiHistory, alphaHistory, stepSizeHistory)
    WriteSolution(s, dist)
    s.ErrLine("CICMSolver::Solve(...) left")


def WriteSolution(s, dist):
    for k in range(len(dist)):
        s.Out(Pad("solution{", 14) + str(k + 1) + "}:")
        for v in dist[k]:
            s.OutLine(Pad(FormatDouble(v), 14))


# ---------------------------------------------------------------- front end

_DOUBLE_PREFIX = re.compile(r"\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")
_INT_PREFIX = re.compile(r"\s*([+-]?\d+)")


def ParseOptions(argv):
    """The valid-input paths of the option loop: returns the settings."""
    settings = {"accuracy": 0.001, "maxIterations": 100, "fullOutput": False,
                "inFile": None, "outFile": None}
    i = 0
    while i < len(argv):
        word = argv[i]
        if not word.startswith("-") or word == "-":
            raise ValueError("not an option: " + word)
        letter = word[1]
        if letter in "aino":
            if len(word) > 2:
                value = word[2:]
            else:
                i += 1
                if i >= len(argv):
                    raise ValueError("option needs an argument: " + word)
                value = argv[i]
            if letter == "a":
                m = _DOUBLE_PREFIX.match(value)
                if m:
                    settings["accuracy"] = float(m.group(1))
            elif letter == "n":
                m = _INT_PREFIX.match(value)
                if m:
                    settings["maxIterations"] = int(m.group(1))
            elif letter == "i":
                settings["inFile"] = value
            else:
                settings["outFile"] = value
        elif letter == "f":
            settings["fullOutput"] = True
        else:
            raise ValueError("option not modelled: " + word)
        i += 1
    return settings


def ParseSample(text):
    tokens = text.split()
    N = int(tokens[0])
    K = int(tokens[1])
    sample = []
    pos = 2
    for _ in range(N):
        sample.append((float(tokens[pos]), float(tokens[pos + 1]), int(tokens[pos + 2]), int(tokens[pos + 3])))
        pos += 4
    return sample, N, K


def Run(argv, inputText=None, directory="."):
    """Runs tilmar's model on the options `argv` (without the program's name).

    Returns (outputText, errText, outFileName): the output stream's text goes
    to the file outFileName when it is not None, else to standard output.
    `inputText` stands for standard input when no -i is given; otherwise the
    -i file is read, a relative name from `directory`.
    """
    settings = ParseOptions(argv)
    s = Streams()
    if settings["inFile"] is not None:
        s.ErrLine("Constructing inFile(" + settings["inFile"] + ")")
        s.ErrLine("Reading sample data from inFile")
        with open(os.path.join(directory, settings["inFile"])) as f:
            text = f.read()
        s.ErrLine("Destructing inFile")
    else:
        s.ErrLine("Reading input from stdin")
        s.ErrLine("Reading sample data from inFile")
        text = inputText if inputText is not None else sys.stdin.read()
    sample, N, K = ParseSample(text)
    if settings["outFile"] is not None:
        s.ErrLine("Constructing outFile(" + settings["outFile"] + ")")
    else:
        s.ErrLine("Writing output to stdout")
    s.ErrLine("Constructing CRICSolver object")
    model = Model(settings["accuracy"], settings["fullOutput"], settings["maxIterations"], s)
    s.ErrLine("Sending sample data to the CRICSolver object")
    model.SetSample(sample, N, K)
    s.ErrLine("Allocating dist")
    dist = model.AllocateDist()
    s.ErrLine("Solving")
    Solve(model, dist)
    s.ErrLine("Cleanup")
    return s.OutText(), s.ErrTextAll(), settings["outFile"]


def main():
    out, err, outFile = Run(sys.argv[1:])
    if outFile is not None:
        with open(outFile, "w") as f:
            f.write(out)
    else:
        sys.stdout.write(out)
        sys.stdout.flush()
    sys.stderr.write(err)
    return 0


if __name__ == "__main__":
    sys.exit(main())
