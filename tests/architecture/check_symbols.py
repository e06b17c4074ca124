#!/usr/bin/env python3
"""Every external symbol an archive defines is in namespace tilmar (or, for
the C interface, named tilmar_...), or is the standard library's or the
compiler's: no name of ours in the global namespace, where it could clash
with a name of the caller's program. Prints each symbol that is not and
exits 1 when there is one.

    check_symbols.py NM ARCHIVE...
"""

import re
import subprocess
import sys

# The special names before the entity they belong to: vtables, typeinfo and
# its name, VTT, guard variables, construction vtables, thunks, local
# statics.
SPECIAL = re.compile(r"^(T[VIST]|GV|TC|Th n?\d+_|Tv n?\d+_n?\d+_|Z)".replace(" ", ""))
# After N, the qualifiers of a member function.
QUALIFIERS = re.compile(r"^[rVK]*[RO]?")
# The first name of the entity: ours, or the standard library's (St, or an
# abbreviation such as Sa, Ss, So, or its helpers in __gnu_cxx).
OWN_OR_STANDARD = re.compile(r"^(6tilmar|St|S[absiod]|9__gnu_cxx)")


def foreign(symbol):
    if not symbol.startswith("_Z"):
        # C names: the C interface's, or the compiler's own.
        return not (symbol.startswith(("tilmar_", "_", "DW.ref.")))
    rest = symbol[2:]
    while True:
        match = SPECIAL.match(rest)
        if not match:
            break
        rest = rest[match.end():]
    if rest.startswith("N"):
        rest = QUALIFIERS.sub("", rest[1:], count=1)
    return not OWN_OR_STANDARD.match(rest)


def main():
    nm, archives = sys.argv[1], sys.argv[2:]
    wrong = []
    for archive in archives:
        listing = subprocess.run([nm, "--defined-only", archive], check=True, capture_output=True,
                                 text=True).stdout
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1].isupper() and foreign(fields[2]):
                wrong.append(f"{archive}: {fields[2]}")
    for line in sorted(set(wrong)):
        print(line)
    print(f"{len(set(wrong))} symbols outside namespace tilmar")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
