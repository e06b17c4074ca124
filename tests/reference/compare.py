#!/usr/bin/env python3
"""Runs the built tilmar and the reference model on many small samples and
option sets and compares standard output, the -o file and standard error
byte for byte.

Usage: compare.py TILMAR_BINARY SOURCE_DIR [--seed N] [--samples N] [--keep DIR]

On the first difference it prints the case (sample file, options) and a
unified diff of the differing stream, and exits 1.
"""

import argparse
import difflib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tilmar_reference as ref  # noqa: E402

# Each option set, whether its output goes to a file with -o, and whether the
# sample comes on standard input instead of with -i.
OPTION_SETS = [
    ([], False, False),
    (["-f"], True, False),
    (["-n", "0"], False, False),
    (["-n1"], True, False),
    (["-n", "2", "-f"], False, False),
    (["-a", "1e-6", "-n", "300"], False, False),
    (["-n", "3", "-a0.01"], False, True),
]
OUT_NAME = "out.txt"
SAMPLE_NAME = "sample.txt"


# ---------------------------------------------------------------- samples

def TimeText(rng, value):
    """A written form of a time value that reads back as the same double."""
    if value == int(value) and abs(value) < 1e15:
        forms = [str(int(value)), str(int(value)) + ".", "%.1f" % value]
        if value != 0:
            forms.append("%de0" % int(value))
        return rng.choice(forms)
    text = repr(value)
    if text.startswith("0.") and rng.random() < 0.3:
        text = text[1:]  # .5
    return text


def MakeTimes(rng, mode):
    """A function that draws one observation time."""
    if mode == "int":
        top = rng.randint(3, 12)
        return lambda: float(rng.randint(0, top))
    if mode == "real":
        digits = rng.choice([1, 2, 3, 17])
        return lambda: round(rng.uniform(0.0, 10.0), digits) if digits < 17 else rng.uniform(0.0, 10.0)
    if mode == "scale":
        # times whose grid lines need scientific notation or many digits
        pool = [5e-05, 0.000123, 0.5, 3.0, 1234567.0, 2.5e6, 1.0e7, 0.1 + 0.2, 100000.0, 999999.0,
                123456.5, 1234565.0, 100000.5, 99999.95, 0.0001234565]
        return lambda: rng.choice(pool)
    # "negative": times on both sides of zero, with ties
    return lambda: float(rng.randint(-6, 6)) * 0.5


def MakeSample(rng, index):
    K = rng.randint(1, 3)
    N = rng.randint(5, 60)
    mode = ["int", "real", "scale", "negative"][index % 4]
    draw = MakeTimes(rng, mode)
    weights = rng.choice([(1, 1, 1), (3, 1, 1), (1, 3, 1), (1, 1, 3), (1, 0, 2), (2, 2, 0), (0, 1, 1)])
    causes = list(range(1, K + 1))
    if K >= 2 and rng.random() < 0.4:
        causes.remove(rng.choice(causes))  # a cause with no events
    records = []
    for _ in range(N):
        kind = rng.choices(["left", "right", "interval"], weights=weights)[0]
        if kind == "left":
            records.append([draw(), None, rng.choice([0, 0, 1, 3]), rng.choice([-1, -1, -1, -2])])
        elif kind == "right":
            records.append([None, draw(), rng.choice([-1, -1, -3]), rng.choice(causes)])
        else:
            a, b = draw(), draw()
            while a == b:
                b = draw()
            records.append([min(a, b), max(a, b), rng.choice([0, 0, 2]), rng.choice(causes)])
    # With or without the Lagrange term: a left-only record at the largest
    # time turns it off; one below the largest time keeps it on.
    present = [t for r in records for t in (r[0], r[1]) if t is not None]
    lefts = [r for r in records if r[1] is None]
    want = rng.random()
    if want < 0.35 and lefts:
        lefts[0][0] = max(present)
    elif want < 0.7 and lefts and len(set(present)) > 1:
        top = max(present)
        for r in lefts:
            if r[0] == top:
                r[0] = min(present)
    lines = ["%d %d" % (N, K)]
    for left, right, flag, cause in records:
        lt = TimeText(rng, left) if left is not None else rng.choice(["0", "-1", "7.25"])
        rt = TimeText(rng, right) if right is not None else rng.choice(["0", "99", "-2.5e1"])
        lines.append(rng.choice([" ", "\t", "  "]).join([lt, rt, str(flag), str(cause)]))
    return "\n".join(lines) + "\n"


def Samples(seed, count, sourceDir):
    rng = random.Random(seed)
    samples = [("generated-%02d" % i, MakeSample(rng, i)) for i in range(count)]
    samples.append(("empty-K1", "0 1\n"))
    samples.append(("empty-K2", "0 2\n"))
    samples.append(("one-interval", "1 1\n0 1 0 1\n"))
    samples.append(("worked", "5 2\n0.5 1.25 0 1\n0 3 -1 2\n1.25 0 0 -1\n0.5 1.25 0 1\n1.25 0 0 -1\n"))
    with open(os.path.join(sourceDir, "examples", "breast-cosmesis.txt")) as f:
        samples.append(("breast-cosmesis", f.read()))
    return samples


# ---------------------------------------------------------------- comparison

def Diff(name, expected, actual):
    lines = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                 "reference/" + name, "tilmar/" + name, n=2)
    text = "".join(lines)
    return text if text.endswith("\n") else text + "\n\\ (no newline at end)\n"


def FirstDifference(expected, actual):
    for number, (e, a) in enumerate(zip(expected.splitlines(True), actual.splitlines(True)), 1):
        if e != a:
            return number, e, a
    return None


def RunCase(binary, workDir, sampleText, options, toFile, fromStdin):
    argv = ([] if fromStdin else ["-i", SAMPLE_NAME]) + options + (["-o", OUT_NAME] if toFile else [])
    outPath = os.path.join(workDir, OUT_NAME)
    if os.path.exists(outPath):
        os.remove(outPath)
    expectedOut, expectedErr, _ = ref.Run(argv, inputText=sampleText, directory=workDir)
    stdin = sampleText.encode() if fromStdin else b""
    try:
        proc = subprocess.run([binary] + argv, cwd=workDir, input=stdin, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return argv, ["tilmar did not end within 60 seconds\n"]
    problems = []
    if proc.returncode != 0:
        problems.append("exit status %d, expected 0\n" % proc.returncode)
    streams = [("stderr", expectedErr, proc.stderr)]
    if toFile:
        fileText = b""
        if os.path.exists(outPath):
            with open(outPath, "rb") as f:
                fileText = f.read()
        else:
            problems.append("no output file %s\n" % OUT_NAME)
        streams += [(OUT_NAME, expectedOut, fileText), ("stdout", "", proc.stdout)]
    else:
        streams.append(("stdout", expectedOut, proc.stdout))
    for name, expected, actualBytes in streams:
        actual = actualBytes.decode("utf-8", "replace")
        if expected != actual:
            first = FirstDifference(expected, actual)
            if first:
                problems.append("%s differs first at line %d:\n  reference: %r\n  tilmar:    %r\n"
                                % (name, first[0], first[1], first[2]))
            problems.append(Diff(name, expected, actual))
            break
    return argv, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("sourceDir")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--samples", type=int, default=36)
    parser.add_argument("--keep", help="directory that keeps the sample of a failing case")
    parser.add_argument("--all", action="store_true", help="go on after a difference and count them")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    started = time.time()
    cases = 0
    failures = 0
    with tempfile.TemporaryDirectory() as workDir:
        for name, text in Samples(args.seed, args.samples, args.sourceDir):
            with open(os.path.join(workDir, SAMPLE_NAME), "w") as f:
                f.write(text)
            for options, toFile, fromStdin in OPTION_SETS:
                cases += 1
                argv, problems = RunCase(binary, workDir, text, options, toFile, fromStdin)
                if not problems:
                    continue
                failures += 1
                sys.stdout.write("MISMATCH: sample %s, tilmar %s%s\n"
                                 % (name, " ".join(argv), " < " + SAMPLE_NAME if fromStdin else ""))
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    kept = os.path.join(args.keep, name + ".txt")
                    shutil.copyfile(os.path.join(workDir, SAMPLE_NAME), kept)
                    sys.stdout.write("sample kept as %s\n" % kept)
                sys.stdout.write("".join(problems))
                if not args.all:
                    return 1
    sys.stdout.write("%d cases compared in %.1f s, %d differing\n" % (cases, time.time() - started, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
