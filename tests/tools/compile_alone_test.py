#!/usr/bin/env python3
"""tools/compile-alone.py with a batched build beside: a source that the batched
build compiled on its own with the same flags is not compiled again, and every
other source is, so a source that needs what an earlier source of its batch
includes is still found.

    compile_alone_test.py SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

NEEDS_STRING = 'std::string name() { return "b"; }\n'  # no #include <string>
HAS_STRING = '#include <string>\nstd::string first() { return "a"; }\n'


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def command(folder, source, obj, flags):
    return {"directory": folder, "file": source,
            "command": " ".join(["c++", *flags, "-std=c++20", "-o", obj, "-c", source])}


def run_case(script, root, first, second, batch_prefix, batched_flags, plain_flags):
    """Sources first and second, the batched build compiling them in one batch (batch_prefix
    before the includes) with batched_flags, the plain folder each with plain_flags. Returns
    the check's exit code and output."""
    src, batched, plain = (os.path.join(root, d) for d in ("src", "batched", "plain"))
    write(f"{src}/a.cpp", first)
    write(f"{src}/b.cpp", second)
    unit = f"{batched}/Unity/unity_0_cxx.cxx"
    write(unit, f'/* generated */\n\n{batch_prefix}#include "{src}/a.cpp"\n\n#include "{src}/b.cpp"\n\n')
    write(f"{batched}/unity_0_cxx.cxx.o", "")  # the batched build's object: it has been built
    write(f"{batched}/compile_commands.json",
          json.dumps([command(batched, unit, "unity_0_cxx.cxx.o", batched_flags)]))
    write(f"{plain}/compile_commands.json",
          json.dumps([command(plain, f"{src}/{n}.cpp", f"{n}.o", plain_flags) for n in ("a", "b")]))
    env = dict(os.environ, KELO_COMPILE_ALONE_CACHE=os.path.join(root, "passes"))
    done = subprocess.run([sys.executable, script, plain, "2", batched], capture_output=True, text=True, env=env)
    return done.returncode, done.stdout + done.stderr


def main():
    script = os.path.join(sys.argv[1], "tools", "compile-alone.py")
    # (what, a.cpp, b.cpp, text before the batch's first include, batched flags, plain flags,
    #  exit code, texts the output must hold, texts it must not)
    cases = [
        ("the second source of a batch that needs the first one's include is found; the first is "
         "not compiled again", HAS_STRING, NEEDS_STRING, "", ["-Wall"], ["-Wall"], 1,
         ["b.cpp does not compile on its own", "1 of 2 sources compile on their own (1 of them"],
         ["a.cpp does not"]),
        ("a warning's switch of the batch alone does not ask for a second compile", HAS_STRING,
         HAS_STRING.replace("first", "second"), "", ["-Wno-unused"], [], 0,
         ["2 of 2 sources compile on their own (1 of them compiled alone by the batched build)"], []),
        ("other flags than the plain folder's: the first source is compiled again", NEEDS_STRING,
         HAS_STRING, "", ["-include", "string"], [], 1, ["a.cpp does not compile on its own"],
         ["compiled alone by"]),
        ("warnings as errors: a warning's switch is a flag like any other", NEEDS_STRING, HAS_STRING,
         "", ["-Werror", "-Wno-unused", "-include", "string"], ["-Werror", "-include", "string"], 0,
         ["2 of 2 sources compile on their own"], ["compiled alone by"]),
        ("something before the batch's first include: the first source is compiled again",
         NEEDS_STRING, HAS_STRING, "#include <string>\n", [], [], 1,
         ["a.cpp does not compile on its own"], ["compiled alone by"]),
    ]
    failures = 0
    for what, first, second, prefix, batched_flags, plain_flags, code, present, absent in cases:
        with tempfile.TemporaryDirectory() as root:
            got, output = run_case(script, root, first, second, prefix, batched_flags, plain_flags)
        wrong = [f"exit code {got}, not {code}"] if got != code else []
        wrong += [f"no '{t}'" for t in present if t not in output]
        wrong += [f"'{t}'" for t in absent if t in output]
        if wrong:
            failures += 1
            print(f"FAIL: {what}: {'; '.join(wrong)}\n{output}")
        else:
            print(f"ok: {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
