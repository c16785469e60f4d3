#!/usr/bin/env python3
"""Checks which room (folder) of the tree may include which.

Usage: include_rooms_test.py <source dir>

Reads every #include "..." line of the engine's and the application's sources and fails, naming the
file and the line, on an include the table below does not allow, and on a loop among the rooms the
table governs. README.md (Developer notes, "Rooms") describes the same table.
"""
import os
import re
import sys

# The engine's base rooms (lexicon, phoneme sets, front end) sit below every room listed here.
ENGINE_BASE = {"engine/Dictionary", "engine/PhonemeSet", "engine/frontend"}

# Room -> the rooms its files may include (besides itself, platform/ and audio/).
ALLOWED = {
    "engine/records": ENGINE_BASE,
    "engine/prosody": ENGINE_BASE | {"engine/records"},
    "engine/analysis": ENGINE_BASE | {"engine/records", "engine/prosody"},
    "engine/grading": ENGINE_BASE | {"engine/records", "engine/prosody", "engine/analysis"},
}

# Application rooms that must not include the application's shell.
NO_SHELL = ["app/dialogs", "app/web", "app/performers"]

# Includes not yet moved to their room: (including file, included file). Empty when the layout is clean;
# an entry that is no longer needed fails the test, so the list only shrinks.
EXCEPTIONS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".c", ".inc")


def room_of(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else None


def includes(root, room):
    for dirpath, _, files in os.walk(os.path.join(root, room)):
        for name in sorted(files):
            if not name.endswith(SOURCE_EXT):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, encoding="latin-1") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        yield rel, number, m.group(1)


def find_loop(edges):
    """A cycle among the rooms as a list of rooms, or None."""
    state = {}

    def visit(room, path):
        state[room] = "open"
        for nxt in sorted(edges.get(room, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[room] = "done"
        return None

    for room in sorted(edges):
        if room not in state:
            found = visit(room, [room])
            if found:
                return found
    return None


def main():
    root = sys.argv[1]
    problems = []
    edges = {}
    used_exceptions = set()
    for room, allowed in ALLOWED.items():
        for rel, number, target in includes(root, room):
            to = room_of(target)
            if to is None or to == room or not to.startswith("engine/"):
                continue
            if (rel, target) in EXCEPTIONS:
                used_exceptions.add((rel, target))
                continue
            if to in ALLOWED:
                edges.setdefault(room, set()).add(to)
            if to not in allowed:
                problems.append(f"{rel}:{number}: {room} may not include {target}")
    for room in NO_SHELL:
        for rel, number, target in includes(root, room):
            if target.startswith("app/shell/") and (rel, target) not in EXCEPTIONS:
                problems.append(f"{rel}:{number}: {room} may not include the shell's {target}")
            elif (rel, target) in EXCEPTIONS:
                used_exceptions.add((rel, target))
    loop = find_loop(edges)
    if loop:
        problems.append("loop among the rooms: " + " -> ".join(loop))
    for rel, target in sorted(EXCEPTIONS - used_exceptions):
        problems.append(f"{rel}: listed exception for {target} no longer needed; remove it")
    for p in problems:
        print(p)
    if not os.path.isdir(os.path.join(root, "engine/records")):
        print("no engine/records under", root)
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
