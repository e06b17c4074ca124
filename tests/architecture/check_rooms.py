#!/usr/bin/env python3
"""The rooms of the source tree and which rooms each may include, a directed
graph without cycles (docs/ARCHITECTURE.md draws it). Every #include "..." of
every file of a room is checked against it; prints each include that the
graph does not allow, with its file and line, and exits 1 when there is one.

    check_rooms.py SOURCE_DIR
"""

import os
import re
import sys

# Each room and the rooms it builds on directly. A room may include its own
# files and those of every room it reaches along these edges. The public
# headers (include/tilmar/, included as "tilmar/...") stand alone.
BUILDS_ON = {
    "include": [],
    "text": ["include"],
    "sample": ["text"],
    "exact": ["sample"],
    "api": ["exact"],
    # The tilmar program's own engine and model: the library's rooms do not
    # reach them, and only the tilmar program builds on them.
    "engine": ["text"],
    "model": ["engine", "sample"],
    "front": ["sample"],
    "programs/tilmar": ["model", "front"],
    "programs/exact": ["api", "front"],
    "programs/results": ["api", "front"],
    # The build's writer of the manual pages, from the three programs' tables.
    "programs/manual": ["programs/tilmar", "programs/exact", "programs/results"],
}
# Include paths that name a room by another path than its folder.
ALIASES = {"tilmar": "include"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def reachable(room):
    seen, todo = {room}, [room]
    while todo:
        for next_room in BUILDS_ON[todo.pop()]:
            if next_room not in seen:
                seen.add(next_room)
                todo.append(next_room)
    return seen


def room_of(path):
    """The room of a path of the tree or of an include, None for one that lies
    in no room (tests/, bench/, ...)."""
    first = path.split("/", 1)[0]
    if first in ALIASES:
        return ALIASES[first]
    for room in BUILDS_ON:
        if path.startswith(room + "/"):
            return room
    return None


def main():
    root = sys.argv[1]
    allowed = {room: reachable(room) for room in BUILDS_ON}
    wrong = []
    for room in BUILDS_ON:
        folder = "include/tilmar" if room == "include" else room
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        # A bare name is a file beside it, in its own room.
                        target = room if "/" not in included else room_of(included)
                        if target not in allowed[room]:
                            where = f"the {target} room" if target else "no room"
                            may = ", ".join(sorted(allowed[room]))
                            wrong.append(f'{path}:{number}: includes "{included}" of {where}; '
                                         f"the {room} room may include {may}")
    # A program's folder that the graph does not list would escape the check.
    for name in sorted(os.listdir(os.path.join(root, "programs"))):
        if os.path.isdir(os.path.join(root, "programs", name)) and f"programs/{name}" not in BUILDS_ON:
            wrong.append(f"programs/{name}: a room the graph does not list; give it its place in BUILDS_ON")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} faults against the graph of the rooms")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
