"""Runs the package's tests with pytest on the staged package, or says why
they cannot run and exits 77 (ctest's skip).

    run.py --package DIR [--missing WHAT] -- PYTEST-ARGUMENTS
"""

import argparse
import importlib
import os
import sys

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--missing", default="")
    parser.add_argument("pytest_args", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.missing:
        print(f"python package tests skipped: the extension was not built ({args.missing} missing; "
              "scripts/install-deps installs them)")
        return SKIP
    absent = []
    for name in ("numpy", "pandas", "matplotlib", "pytest"):
        try:
            importlib.import_module(name)
        except ImportError:
            absent.append(name)
    if absent:
        print(f"python package tests skipped: {sys.executable} lacks {', '.join(absent)} "
              "(scripts/install-deps installs them)")
        return SKIP
    import pytest

    sys.path.insert(0, args.package)
    os.environ["PYTHONPATH"] = os.pathsep.join([args.package] + [p for p in [os.environ.get("PYTHONPATH")] if p])
    rest = args.pytest_args[1:] if args.pytest_args[:1] == ["--"] else args.pytest_args
    return pytest.main(rest)


if __name__ == "__main__":
    sys.exit(main())
