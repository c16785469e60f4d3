#!/usr/bin/env python3
"""Native learners against native teachers of the same syllable: one-character words of
mandarin-words (one reading each) are graded by kelo-eval grade against another one-character word
of the same syllable (a homophone: the same pinyin and tone; a teacher of the right tone) and
against words of the same syllable with another tone (teachers of a changed tone). The learner
says its own tone right, so its pitch (tone) grade against the right teacher should be high, and
above its grade against a teacher of a changed tone.

  tone_native_pairs.py --eval BUILD/bin/kelo-eval --data DATA --corpus SHARED/mandarin-words
                       --pinyin LIST --work DIR [--count N]

LIST is the word list that kelo-tone-figure wrote (id, pinyin with its tone digit, word); --count
bounds the learners per tone (the first N that have a right teacher).

Prints a Markdown table per learner tone: right pairs graded, share graded below 50, mean right
grade; changed-tone pairs graded, share separated (right above changed), share equal and share
equal at 100 (both grades full).
"""
import argparse
import os
import statistics
import subprocess
import sys
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "grading"))
from self_check import grade, read_tsv  # noqa: E402  (the grading self-check's helpers)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--eval", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--corpus", required=True)
    p.add_argument("--pinyin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--count", type=int, default=100000)
    a = p.parse_args()
    os.makedirs(os.path.join(a.work, "wav"), exist_ok=True)

    words = []
    with open(a.pinyin, encoding="utf-8") as f:
        for line in f:
            ident, pinyin, text = line.rstrip("\n").split("\t")
            if ident.isdigit() and pinyin[-1] in "1234":
                words.append((ident, pinyin, text))
    by_syllable = defaultdict(list)
    for w in words:
        by_syllable[w[1]].append(w)

    def wav(ident):
        path = os.path.join(a.work, "wav", ident + ".wav")
        if not os.path.exists(path):
            subprocess.run(["sox", "-q", os.path.join(a.corpus, "audio", ident + ".ogg"), "-r", "22050", "-c", "1",
                            "-b", "16", path], check=True)
        return path

    items, learners, taken = [], [], defaultdict(int)
    for ident, pinyin, text in words:
        same = by_syllable[pinyin]
        if len(same) < 2 or taken[pinyin[-1]] >= a.count:
            continue
        taken[pinyin[-1]] += 1
        right = same[(same.index((ident, pinyin, text)) + 1) % len(same)]
        items.append((f"{ident}-right", wav(ident), wav(right[0]), "cmn", right[2]))
        changed = []
        for tone in "1234":
            other = by_syllable.get(pinyin[:-1] + tone)
            if tone != pinyin[-1] and other:
                changed.append(tone)
                items.append((f"{ident}-changed{tone}", wav(ident), wav(other[0][0]), "cmn", other[0][2]))
        learners.append((ident, pinyin[-1], changed))
    out = grade(a.eval, a.data, a.work, items)

    grades = {}
    for r in read_tsv(os.path.join(out, "words.tsv")):
        values = [int(x) for x in r["pitch"].split(",") if x]
        if r["word"] == "0" and values and values[0] != -1000:
            grades[r["id"]] = values[0]
    right_rows, pair_rows = defaultdict(list), defaultdict(list)
    for ident, tone, changed in learners:
        right = grades.get(f"{ident}-right")
        if right is None:
            continue
        right_rows[tone].append(right)
        for t in changed:
            other = grades.get(f"{ident}-changed{t}")
            if other is not None:
                pair_rows[tone].append((right, other))
    print("| learner tone | right pairs | right below 50 | mean right | changed-tone pairs | separated | equal | equal at 100 |")
    print("|---|---|---|---|---|---|---|---|")
    for tone in sorted(set(right_rows) | {"all"}):
        rights = sum(right_rows.values(), []) if tone == "all" else right_rows[tone]
        pairs = sum(pair_rows.values(), []) if tone == "all" else pair_rows[tone]
        if not rights:
            continue
        print(f"| {tone} | {len(rights)} | {sum(g < 50 for g in rights) / len(rights):.1%} |"
              f" {statistics.fmean(rights):.1f} | {len(pairs)} |"
              f" {sum(r > c for r, c in pairs) / max(1, len(pairs)):.1%} |"
              f" {sum(r == c for r, c in pairs) / max(1, len(pairs)):.1%} |"
              f" {sum(r == c == 100 for r, c in pairs) / max(1, len(pairs)):.1%} |")


if __name__ == "__main__":
    main()
