#!/usr/bin/env python3
"""Checks that every source of the tree compiles on its own, as the plain
configuration (no batches) compiles it: each command of the build folder's
compile_commands.json runs with -fsyntax-only (the compiler reads and checks
the source, and writes nothing), JOBS at once. The batched builds of the test
command could hide a source that uses what only another source of its batch
includes.

    compile-alone.py BUILD_FOLDER JOBS

Exit code 0 when every source compiles, 1 otherwise (each failure's first lines
are printed), 2 for a wrong call."""
import json
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def check(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # No object and no dependency file: only the check.
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-MD", "-MMD"):
            continue
        kept.append(arg)
    done = subprocess.run(kept + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or int(sys.argv[2]) < 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1] + "/compile_commands.json", encoding="utf-8") as f:
        entries = [e for e in json.load(f) if e["file"].endswith((".cpp", ".cc", ".c"))]
    failed = 0
    with ThreadPoolExecutor(max_workers=int(sys.argv[2])) as pool:
        for source, code, errors in pool.map(check, entries):
            if code != 0:
                failed += 1
                print(f"{source} does not compile on its own:")
                print("\n".join(errors.splitlines()[:20]))
    print(f"{len(entries) - failed} of {len(entries)} sources compile on their own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
