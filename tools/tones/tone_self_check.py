#!/usr/bin/env python3
"""The tone case of the grading self-check against native teachers: one-character words of
mandarin-words (one reading each) are the teacher recordings; espeak-ng's pinyin voice says each
word with its own tone and with its tone digit changed (two other tones each), all graded by kelo-eval grade against the
native recording. The word's pitch (tone) grade should be lower for the changed tone.

  tone_self_check.py --tone-figure BUILD/bin/kelo-tone-figure --eval BUILD/bin/kelo-eval
                     --data DATA --corpus SHARED/mandarin-words --work DIR [--count N] [--pinyin LIST]

--pinyin takes the word list that an earlier kelo-tone-figure run wrote, instead of running it.

Prints a Markdown table per dictionary tone: pairs graded, share with the changed tone lower, share
equal, median gap (right minus changed) and the mean grades of both.
"""
import argparse
import os
import statistics
import subprocess
import sys
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "grading"))
from self_check import grade, read_tsv  # noqa: E402  (the grading self-check's helpers)

# The changed tones: far from the right one in shape, and the pairs a learner confuses most (a
# falling tone for a third tone and back).
CHANGED = {"1": ("4", "3"), "2": ("4", "1"), "3": ("1", "4"), "4": ("2", "3")}


def run(command, **kw):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tone-figure", required=True)
    p.add_argument("--eval", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--corpus", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--count", type=int, default=120)
    p.add_argument("--pinyin")
    a = p.parse_args()
    os.makedirs(os.path.join(a.work, "wav"), exist_ok=True)

    pinyin_list = a.pinyin
    if not pinyin_list:
        pinyin_list = os.path.join(a.work, "pinyin.tsv")
        run([a.tone_figure, a.corpus, os.path.join(a.data, "QCP_Dictory.txt"), os.path.join(a.data, "ORNU-cdb.hmm"),
             "100000", pinyin_list])
    words = []
    with open(pinyin_list, encoding="utf-8") as f:
        for line in f:
            ident, pinyin, text = line.rstrip("\n").split("\t")
            if ident.isdigit() and pinyin[-1] in CHANGED:
                words.append((ident, pinyin, text))
    words = words[:a.count]

    items = []
    for ident, pinyin, text in words:
        wav = lambda name: os.path.join(a.work, "wav", name + ".wav")
        teacher = wav(f"t-{ident}")
        if not os.path.exists(teacher):
            run(["sox", "-q", os.path.join(a.corpus, "audio", ident + ".ogg"), "-r", "22050", "-c", "1", "-b", "16",
                 teacher])
        said_as = [("right", pinyin)] + [(f"changed{t}", pinyin[:-1] + t) for t in CHANGED[pinyin[-1]]]
        for kind, said in said_as:
            path = wav(f"{kind}-{ident}")
            if not os.path.exists(path):
                run(["espeak-ng", "-v", "cmn-latn-pinyin+m3", "-s", "140", "-w", path, said])
            items.append((f"{ident}-{kind}", path, teacher, "cmn", text))
    out = grade(a.eval, a.data, a.work, items)

    grades = {}
    for r in read_tsv(os.path.join(out, "words.tsv")):
        values = [int(x) for x in r["pitch"].split(",") if x]
        if r["word"] == "0" and values and values[0] != -1000:
            grades[r["id"]] = values[0]
    rows = defaultdict(list)
    for ident, pinyin, _ in words:
        for t in CHANGED[pinyin[-1]]:
            right, changed = grades.get(f"{ident}-right"), grades.get(f"{ident}-changed{t}")
            if right is not None and changed is not None:
                rows[(pinyin[-1], t)].append((right, changed))
    print("| dictionary tone | changed to | pairs graded | changed lower | equal | median gap | mean right | mean changed |")
    print("|---|---|---|---|---|---|---|---|")
    everything = []
    for tone, changed in sorted(rows):
        pairs = rows[(tone, changed)]
        everything += pairs
        print(summary(tone, changed, pairs))
    if everything:
        print(summary("all", "", everything))


def summary(tone, changed, pairs):
    gaps = [r - c for r, c in pairs]
    return (f"| {tone} | {changed} | {len(pairs)} | {sum(g > 0 for g in gaps) / len(gaps):.0%} |"
            f" {sum(g == 0 for g in gaps) / len(gaps):.0%} | {statistics.median(gaps):.1f} |"
            f" {statistics.fmean(r for r, _ in pairs):.1f} | {statistics.fmean(c for _, c in pairs):.1f} |")


if __name__ == "__main__":
    main()
