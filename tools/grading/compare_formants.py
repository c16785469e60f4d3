#!/usr/bin/env python3
"""Compares the engine's formants with Praat's on the vowels the formant tables are counted from.

Reads the spans that kelo-formant-tables writes with --frames (list, WAV, vowel, first and last
frame centre in seconds, our median F1 and F2), measures every WAV once with Praat's
"To Formant (burg)..." (10 ms step, 5 formants up to 5500 Hz, 25 ms window, pre-emphasis from
50 Hz), takes Praat's median F1 and F2 over each span, and prints a Markdown table per list and
vowel: the median of our medians, of Praat's, and the median of the per-vowel differences (ours
minus Praat's) in Hz. A bias of the engine's front end shows as a difference of one sign across
vowels. Needs praat (tools/setup.sh). Usage:
  python3 tools/grading/compare_formants.py SPANS.tsv > comparison.md
"""
import collections
import os
import statistics
import subprocess
import sys
import tempfile

PRAAT_SCRIPT = """form Formants
  sentence wav
  sentence out
endform
Read from file: wav$
To Formant (burg): 0.01, 5, 5500, 0.025, 50
n = Get number of frames
for i to n
  t = Get time from frame number: i
  f1 = Get value at time: 1, t, "hertz", "linear"
  f2 = Get value at time: 2, t, "hertz", "linear"
  if f1 = undefined
    f1 = 0
  endif
  if f2 = undefined
    f2 = 0
  endif
  appendFileLine: out$, fixed$(t, 4), " ", fixed$(f1, 1), " ", fixed$(f2, 1)
endfor
"""


def praat_tracks(wav, folder):
    script = os.path.join(folder, "formants.praat")
    out = os.path.join(folder, "praat.txt")
    if not os.path.exists(script):
        with open(script, "w") as f:
            f.write(PRAAT_SCRIPT)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["praat", "--run", script, wav, out], check=True, capture_output=True)
    frames = []
    with open(out) as f:
        for line in f:
            t, f1, f2 = (float(x) for x in line.split())
            frames.append((t, f1, f2))
    return frames


def main():
    spans = collections.defaultdict(list)  # wav -> rows
    with open(sys.argv[1], encoding="utf-8") as f:
        next(f)
        for line in f:
            lst, wav, phoneme, start, end, f1, f2 = line.rstrip("\n").split("\t")
            spans[wav].append((lst, phoneme, float(start), float(end), float(f1), float(f2)))
    cells = collections.defaultdict(lambda: {"ours1": [], "ours2": [], "praat1": [], "praat2": [], "d1": [], "d2": []})
    with tempfile.TemporaryDirectory() as folder:
        for wav, rows in sorted(spans.items()):
            track = praat_tracks(wav, folder)
            for lst, phoneme, start, end, f1, f2 in rows:
                inside = [(a, b) for t, a, b in track if start - 0.005 <= t <= end + 0.005 and a > 0 and b > 0]
                if not inside:
                    continue
                p1 = statistics.median(a for a, _ in inside)
                p2 = statistics.median(b for _, b in inside)
                c = cells[(lst, phoneme)]
                c["ours1"].append(f1)
                c["ours2"].append(f2)
                c["praat1"].append(p1)
                c["praat2"].append(p2)
                c["d1"].append(f1 - p1)
                c["d2"].append(f2 - p2)
    print("| list | vowel | spans | F1 ours | F1 Praat | F1 ours - Praat | F2 ours | F2 Praat | F2 ours - Praat |")
    print("|---|---|---|---|---|---|---|---|---|")
    totals = collections.defaultdict(lambda: {"d1": [], "d2": []})
    for (lst, phoneme), c in sorted(cells.items()):
        med = {k: statistics.median(v) for k, v in c.items()}
        print("| %s | `%s` | %d | %.0f | %.0f | %+.0f | %.0f | %.0f | %+.0f |" % (
            lst, phoneme, len(c["d1"]), med["ours1"], med["praat1"], med["d1"], med["ours2"], med["praat2"], med["d2"]))
        totals[lst]["d1"].extend(c["d1"])
        totals[lst]["d2"].extend(c["d2"])
    print()
    for lst, t in sorted(totals.items()):
        within = sum(1 for a, b in zip(t["d1"], t["d2"]) if abs(a) <= 90 and abs(b) <= 150)
        print("- %s: %d spans; median difference F1 %+.0f Hz, F2 %+.0f Hz; %.1f%% within 90 Hz (F1) and 150 Hz (F2)" % (
            lst, len(t["d1"]), statistics.median(t["d1"]), statistics.median(t["d2"]), 100.0 * within / len(t["d1"])))


if __name__ == "__main__":
    main()
