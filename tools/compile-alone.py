#!/usr/bin/env python3
"""Checks that every source of the tree compiles on its own, as the plain
configuration (no batches) compiles it: each command of the build folder's
compile_commands.json runs with -fsyntax-only (the compiler reads and checks
the source, and writes nothing), JOBS at once. The batched builds of the test
command could hide a source that uses what only another source of its batch
includes.

    compile-alone.py BUILD_FOLDER JOBS [BATCHED_FOLDER]

BATCHED_FOLDER names a batched build of the same tree that has just been built
without an error. Each of its compiles whose command is this folder's command
for a source (the build folder's place and the warnings' switches aside, unless
warnings are errors) compiled that source on its own already: a source compiled
alone, or the first source of a batch (nothing comes before it in the batch).
Such a source is not checked again.

A source that passed before is not checked again while its flags and every
file it read (the source and each header, as the compiler listed them) are
unchanged: a pass is kept in KELO_COMPILE_ALONE_CACHE (default
~/.cache/kelo-compile-alone, outside the checkout) with the files it read and
their contents' digests, and the checkout's place taken out, so clones in other
folders share it. A later run reads those files, without running the compiler,
and checks again only the sources whose files changed. A failure is never kept.
(As with any such cache, a new header of the same name placed earlier on the
include path is not noticed until a file the source reads changes.)
Exit code 0 when every source compiles, 1 otherwise (each failure's first lines
are printed), 2 for a wrong call."""
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.environ.get("KELO_COMPILE_ALONE_CACHE") or os.path.join(
    os.environ.get("HOME", "/var/cache"), ".cache", "kelo-compile-alone")
# The checkout's place in the kept passes.
PLACE = "@"

_digests = {}  # file -> digest of its contents, read once a run


def digest_of(path):
    if path not in _digests:
        try:
            with open(path, "rb") as f:
                _digests[path] = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            _digests[path] = None
    return _digests[path]


def kept_name(path):
    """A file's name as a pass keeps it: inside the checkout, relative to it."""
    return PLACE + path[len(ROOT):] if path == ROOT or path.startswith(ROOT + "/") else path


def real_name(name):
    return ROOT + name[len(PLACE):] if name == PLACE or name.startswith(PLACE + "/") else name


def read_dependencies(depfile, directory):
    """The files a compile read, from the make rule it wrote (-MD -MF)."""
    with open(depfile, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    _, _, files = text.partition(": ")
    names, current, escaped = [], "", False
    for ch in files.split("\n", 1)[0]:
        if escaped:
            current, escaped = current + ch, False
        elif ch == "\\":
            escaped = True
        elif ch.isspace():
            if current:
                names.append(current)
            current = ""
        else:
            current += ch
    if current:
        names.append(current)
    return sorted({os.path.normpath(os.path.join(directory, n)) for n in names})


def compile_flags(entry):
    """The entry's command without its object and dependency files: what the check runs."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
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
    return kept


def object_of(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    return os.path.join(entry["directory"], args[args.index("-o") + 1]) if "-o" in args[:-1] else None


def without_warnings(flags):
    """The flags that decide whether a compile succeeds: a warning's switch does not, unless
    warnings are errors."""
    if any(a.startswith("-Werror") or a == "-pedantic-errors" for a in flags):
        return tuple(flags)
    return tuple(a for a in flags if not a.startswith("-W") or a.startswith(("-Wl,", "-Wp,", "-Wa,")))


def first_of_batch(path):
    """The source a generated batch file includes first, with nothing before it; None for another file."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return None
    for line in lines:
        line = line.strip()
        if not line or (line.startswith("/*") and line.endswith("*/")):
            continue
        if line.startswith('#include "') and line.endswith('"') and line.count('"') == 2:
            return line[len('#include "'):-1]
        return None
    return None


def compiled_alone(batched_folder, folder):
    """(source, directory, flags without the warnings' switches) of each compile of a source on
    its own by the batched build whose object it left, with folder's place for the batched
    folder's."""
    batched_folder, folder = os.path.abspath(batched_folder), os.path.abspath(folder)
    with open(os.path.join(batched_folder, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    done = set()
    for entry in entries:
        unit = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        source = unit
        if unit.startswith(batched_folder + "/"):  # a file the build made: a batch
            source = first_of_batch(unit)
            if source is None:
                continue
        obj = object_of(entry)
        if obj is None or not os.path.exists(obj) or os.path.getmtime(obj) < os.path.getmtime(unit):
            continue
        flags = [source if a == entry["file"] or a == unit else a.replace(batched_folder, folder)
                 for a in compile_flags(entry)]
        done.add((source, entry["directory"].replace(batched_folder, folder), without_warnings(flags)))
    return done


def check(entry):
    # No object and no dependency file of the build's own: only the check.
    kept = compile_flags(entry)
    # The flags and the source name the pass; the files read and their digests confirm it.
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    key = hashlib.sha256("\0".join(kept + [source, entry["directory"]]).replace(ROOT, PLACE).encode())
    record = os.path.join(CACHE, key.hexdigest())
    try:
        with open(record, encoding="utf-8") as f:
            files = json.load(f)
        if files and all(digest_of(real_name(name)) == digest for name, digest in files):
            return entry["file"], 0, ""
    except (OSError, ValueError, TypeError):
        pass
    with tempfile.TemporaryDirectory() as scratch:
        depfile = os.path.join(scratch, "deps")
        done = subprocess.run(kept + ["-fsyntax-only", "-MD", "-MF", depfile], cwd=entry["directory"],
                              capture_output=True, text=True)
        if done.returncode == 0 and os.path.exists(depfile):
            files = [[kept_name(path), digest_of(path)] for path in read_dependencies(depfile, entry["directory"])]
            if all(digest for _, digest in files):
                os.makedirs(CACHE, exist_ok=True)
                with tempfile.NamedTemporaryFile("w", dir=CACHE, delete=False, encoding="utf-8") as out:
                    json.dump(files, out)
                os.replace(out.name, record)
    return entry["file"], done.returncode, done.stderr


def main():
    if len(sys.argv) not in (3, 4) or not sys.argv[2].isdigit() or int(sys.argv[2]) < 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1] + "/compile_commands.json", encoding="utf-8") as f:
        entries = [e for e in json.load(f) if e["file"].endswith((".cpp", ".cc", ".c"))]
    total, by_batched = len(entries), 0
    if len(sys.argv) == 4:
        done = compiled_alone(sys.argv[3], sys.argv[1])
        left = []
        for e in entries:
            source = os.path.normpath(os.path.join(e["directory"], e["file"]))
            if (source, e["directory"], without_warnings(compile_flags(e))) in done:
                by_batched += 1
            else:
                left.append(e)
        entries = left
    failed = 0
    with ThreadPoolExecutor(max_workers=int(sys.argv[2])) as pool:
        for source, code, errors in pool.map(check, entries):
            if code != 0:
                failed += 1
                print(f"{source} does not compile on its own:")
                print("\n".join(errors.splitlines()[:20]))
    alone = f" ({by_batched} of them compiled alone by the batched build)" if by_batched else ""
    print(f"{total - failed} of {total} sources compile on their own{alone}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
