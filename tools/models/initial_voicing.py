#!/usr/bin/env python3
"""How far the aligned initial of a Mandarin syllable reaches into its vowel: reads the syllable
dump of kelo-tone-figure (its 7th argument) and, for every syllable with a voiceless initial
(b p f d t g k h j q x zh ch sh z c s, QCP bpfdtgkhjqxZCSzcs), counts the voiced frames (tone pitch
above 0) that lie inside the aligned initial, i.e. before the aligned final start. Those frames can
only be the vowel. Prints the median and mean share of the syllable's voiced frames that lie
there, and the share of syllables with more than 2 such frames.
    python3 initial_voicing.py DUMP [DUMP ...]
"""

import statistics
import sys

VOICELESS = set("bpfdtgkhjqxZCSzcs")
CONTEXT = 5  # frames of pitch before the syllable in the dump


def shares(paths):
    out = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                cols = line.rstrip("\r\n").split("\t")
                if len(cols) < 10 or not cols[8] or cols[8][0] not in VOICELESS:
                    continue
                if "-" in (cols[5], cols[6], cols[7]) or cols[9] == "-":
                    continue
                start, end, final = int(cols[5]), int(cols[6]), int(cols[7])
                pitch = [int(v) for v in cols[9].split(",")]
                voiced = lambda a, b: sum(1 for fr in range(a, b)
                                          if 0 <= fr - start + CONTEXT < len(pitch) and pitch[fr - start + CONTEXT] > 0)
                total = voiced(start, end)
                if total:
                    out.append((voiced(start, final) / total, voiced(start, final)))
    return out


def main():
    s = shares(sys.argv[1:])
    if not s:
        print("no syllable with a voiceless initial and voiced frames")
        return 1
    print("%d syllables with a voiceless initial: voiced frames inside the aligned initial, median share "
          "%.1f%%, mean %.1f%%; more than 2 such frames in %.1f%%" %
          (len(s), 100 * statistics.median(a for a, _ in s), 100 * statistics.fmean(a for a, _ in s),
           100 * sum(1 for _, n in s if n > 2) / len(s)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
