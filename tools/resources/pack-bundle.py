#!/usr/bin/env python3
"""Packs files into a resource bundle (a zip archive), reproducibly: entries in
name order, fixed time stamps, deflated.

    pack-bundle.py OUT.zip NAME=PATH [NAME=PATH ...]
"""
import sys
import zipfile


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out = argv[1]
    pairs = []
    for arg in argv[2:]:
        name, sep, path = arg.partition("=")
        if not sep or not name or not path:
            sys.exit(f"pack-bundle: '{arg}' is not NAME=PATH")
        pairs.append((name, path))
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, path in sorted(pairs):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                archive.writestr(info, f.read())


if __name__ == "__main__":
    main(sys.argv)
