#!/usr/bin/env python3
"""Writes each example sample in tilmar's text format also as a CSV table,
as R's write.csv(..., row.names = FALSE) writes a data frame: a quoted
header, NA for a missing value, numbers as written in the text file.

    left,right  the event happened in (left, right]; left NA when it happened
                by right, right NA when the subject was event-free up to left
    cause       the cause, NA when no event was observed

Run from anywhere:

    python3 examples/to-table.py [DIRECTORY]
"""

import os
import sys


def convert(text):
    words = text.split()
    n = int(words[0])
    rows = ['"left","right","cause"']
    for i in range(n):
        left, right, flag, cause = words[2 + 4 * i:6 + 4 * i]
        has_left = int(flag) >= 0
        has_right = int(cause) >= 0
        rows.append(",".join([left if has_left else "NA",
                              right if has_right else "NA",
                              cause if has_right else "NA"]))
    return "\n".join(rows) + "\n"


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name in sorted(os.listdir(directory)):
        if name.endswith(".txt"):
            with open(os.path.join(directory, name)) as f:
                table = convert(f.read())
            with open(os.path.join(directory, name[:-4] + ".csv"), "w", newline="") as f:
                f.write(table)


if __name__ == "__main__":
    main()
