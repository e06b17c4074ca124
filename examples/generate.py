#!/usr/bin/env python3
"""Writes the two generated example samples of tilmar, reproducibly.

Times are in months. Each subject fails from at most one cause; a subject
that does not fail from any cause never has an event. The true cumulative
incidence functions, with exp the exponential function:

current-status-2causes.txt (300 subjects, seed 1985):
    F1(t) = 0.35 * (1 - exp(-t / 10))
    F2(t) = 0.25 * (1 - exp(-(t / 15)**2))
  Each subject is inspected once, at a whole month drawn uniformly from
  1..24. An event of cause c by the inspection time T gives the record
  "0 T -1 c"; a subject event-free at T gives "T 0 0 -1".

mixed-case-3causes.txt (500 subjects, seed 2024):
    F1(t) = 0.30 * (1 - exp(-(t / 20)**1.5))
    F2(t) = 0.20 * (1 - exp(-t / 30))
    F3(t) = 0.15 * (1 - exp(-(t / 40)**2))
  Each subject has 1 to 4 inspections (equally likely): the first at a whole
  month drawn uniformly from 1..12, each further one 3 to 15 whole months
  after the one before. An event of cause c between inspections L and R
  (L < t <= R) gives "L R 0 c"; an event by the first inspection R gives
  "0 R -1 c"; a subject event-free at its last inspection L gives "L 0 0 -1".

Only random.Random.random() is drawn from, so the files do not depend on
the Python version. Run from anywhere:

    python3 examples/generate.py [DIRECTORY]

DIRECTORY defaults to the directory of this script.
"""

import math
import os
import random
import sys


def uniform_int(rng, low, high):
    """A whole number drawn uniformly from low..high."""
    return low + int(rng.random() * (high - low + 1))


def weibull_time(rng, scale, shape):
    """Inverse of F(t) = 1 - exp(-(t / scale)**shape) at a uniform draw."""
    return scale * (-math.log(1.0 - rng.random())) ** (1.0 / shape)


def draw_event(rng, causes):
    """(cause, time) of one subject, or (None, None) when it never fails.

    causes is a list of (probability, scale, shape): cause c has the
    cumulative incidence probability * (1 - exp(-(t / scale)**shape)).
    """
    u = rng.random()
    for cause, (probability, scale, shape) in enumerate(causes, start=1):
        if u < probability:
            return cause, weibull_time(rng, scale, shape)
        u -= probability
    return None, None


def current_status(rng, subjects):
    causes = [(0.35, 10.0, 1.0), (0.25, 15.0, 2.0)]
    records = []
    for _ in range(subjects):
        cause, time = draw_event(rng, causes)
        inspection = uniform_int(rng, 1, 24)
        if cause is not None and time <= inspection:
            records.append((0, inspection, -1, cause))
        else:
            records.append((inspection, 0, 0, -1))
    return len(causes), records


def mixed_case(rng, subjects):
    causes = [(0.30, 20.0, 1.5), (0.20, 30.0, 1.0), (0.15, 40.0, 2.0)]
    records = []
    for _ in range(subjects):
        cause, time = draw_event(rng, causes)
        visits = [uniform_int(rng, 1, 12)]
        for _ in range(uniform_int(rng, 1, 4) - 1):
            visits.append(visits[-1] + uniform_int(rng, 3, 15))
        if cause is None or time > visits[-1]:
            records.append((visits[-1], 0, 0, -1))
        elif time <= visits[0]:
            records.append((0, visits[0], -1, cause))
        else:
            right = next(v for v in visits if time <= v)
            left = max(v for v in visits if v < time)
            records.append((left, right, 0, cause))
    return len(causes), records


def write_sample(path, K, records):
    for left, right, flag, cause in records:
        assert flag < 0 or cause < 0 or left < right
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(f"{len(records)} {K}\n")
        for record in records:
            out.write(" ".join(str(value) for value in record) + "\n")


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    K, records = current_status(random.Random(1985), 300)
    write_sample(os.path.join(directory, "current-status-2causes.txt"), K, records)
    K, records = mixed_case(random.Random(2024), 500)
    write_sample(os.path.join(directory, "mixed-case-3causes.txt"), K, records)


if __name__ == "__main__":
    main()
