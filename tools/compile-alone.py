#!/usr/bin/env python3
"""Checks that every source of the tree compiles on its own, as the plain
configuration (no batches) compiles it: each command of the build folder's
compile_commands.json runs with -fsyntax-only (the compiler reads and checks
the source, and writes nothing), JOBS at once. The batched builds of the test
command could hide a source that uses what only another source of its batch
includes.

    compile-alone.py BUILD_FOLDER JOBS

A source whose preprocessed text and flags passed before is not checked again:
the passes are kept in KELO_COMPILE_ALONE_CACHE (default
~/.cache/kelo-compile-alone, outside the checkout), so a later run on the same
machine checks only what changed. Exit code 0 when every source compiles, 1 otherwise (each failure's first lines
are printed), 2 for a wrong call."""
import hashlib
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.environ.get("KELO_COMPILE_ALONE_CACHE") or os.path.join(
    os.environ.get("HOME", "/var/cache"), ".cache", "kelo-compile-alone")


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
    # The preprocessed text and the flags name the result; a pass is remembered.
    # (Without line markers, and with the checkout's place taken out, so clones share it.)
    text = subprocess.run(kept + ["-E", "-P"], cwd=entry["directory"], capture_output=True)
    key = None
    if text.returncode == 0:
        digest = hashlib.sha256("\0".join(kept).replace(ROOT, "@").encode())
        digest.update(text.stdout.replace(ROOT.encode(), b"@"))
        key = os.path.join(CACHE, digest.hexdigest())
        if os.path.exists(key):
            return entry["file"], 0, ""
    done = subprocess.run(kept + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
    if done.returncode == 0 and key:
        os.makedirs(CACHE, exist_ok=True)
        with open(key, "w", encoding="utf-8"):
            pass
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
