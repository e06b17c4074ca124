#!/usr/bin/env python3
"""The rooms of the source tree in the order the data passes them: a file
may include files of its own room and of the rooms before it, never one after
it. Prints every include that goes the wrong way and exits 1 when there is one.

    check_rooms.py SOURCE_DIR
"""

import os
import re
import sys

# The public headers come first: they stand alone (each includes only others
# of its kind), and every room may include them.
ROOMS = ["include", "text", "sample", "engine", "model", "exact", "api", "front", "programs"]
ALIASES = {"include/tilmar": "include", "tilmar": "include"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(path):
    for prefix, room in ALIASES.items():
        if path == prefix or path.startswith(prefix + "/"):
            return room
    first = path.split("/", 1)[0]
    return first if first in ROOMS else None


def main():
    root = sys.argv[1]
    wrong = []
    for top in ROOMS:
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                own = room_of(path)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = room_of(match.group(1))
                        if target is not None and ROOMS.index(target) > ROOMS.index(own):
                            wrong.append(f"{path}:{number}: the {own} room includes {match.group(1)} "
                                         f"of the later {target} room")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} includes against the order of the rooms")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
