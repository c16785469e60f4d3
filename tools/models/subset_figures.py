#!/usr/bin/env python3
"""Boundary figures of a subset of phonemes, from `kelo-train eval --offsets`.

    subset_figures.py OFFSETS SUBSET
OFFSETS: "wav<TAB>start:end ..." per utterance (ms, signed); SUBSET: "wav<TAB>i j ..." naming the
phoneme indexes to count (e.g. the devoiced vowels of the Japanese test speech). Prints the share
of their boundaries within 10, 20 and 40 ms and the median signed offset.
"""

import statistics
import sys


def main():
    offsets = {}
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            wav, _, items = line.rstrip("\n").partition("\t")
            offsets[wav] = [tuple(item.split(":")) for item in items.split()]
    errors, missing = [], 0
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f:
            wav, _, indexes = line.rstrip("\n").partition("\t")
            for i in map(int, indexes.split()):
                pair = offsets.get(wav, [])[i] if i < len(offsets.get(wav, [])) else ("nan", "nan")
                for value in pair:
                    if value == "nan":
                        missing += 1
                    else:
                        errors.append(float(value))
    n = len(errors) + missing
    share = lambda ms: 100.0 * sum(1 for e in errors if abs(e) <= ms + 1e-6) / n if n else 0.0
    print("boundaries %d: within 10 ms %.1f%%, 20 ms %.1f%%, 40 ms %.1f%%, median offset %+.1f ms" %
          (n, share(10), share(20), share(40), statistics.median(errors) if errors else 0.0))


if __name__ == "__main__":
    main()
