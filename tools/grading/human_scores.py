#!/usr/bin/env python3
"""Correlates kelo-eval grade output with the human scores of speechocean762.

Pairs: the sentence pronunciation and overall grades with the utterance accuracy and total; each
word's pronunciation (mean of its phoneme grades) with the word accuracy; each phoneme grade with
the phone accuracy (0-2). Words pair by position when the utterance has as many graded words as
scored words; phonemes pair by position inside a word when the counts agree (the grading alphabet
and the corpus's phone set differ, so a word with another count is left out and counted).

  human_scores.py --scores scores-sample.json --utt2spk utt2spk [--fitted IDS] --run NAME=DIR ...

--fitted names the utterances whose speakers took part in deriving tables: those speakers are
reported apart ("fitted" and "unseen" rows). Prints a Markdown table.
"""
import argparse
import csv
import json
import math
import statistics
import sys
from collections import defaultdict


def pearson(a, b):
    if len(a) < 3:
        return float("nan")
    ma, mb = statistics.fmean(a), statistics.fmean(b)
    ab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    aa = sum((x - ma) ** 2 for x in a)
    bb = sum((y - mb) ** 2 for y in b)
    return ab / math.sqrt(aa * bb) if aa > 0 and bb > 0 else float("nan")


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    out = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            out[order[k]] = (i + j) / 2.0
        i = j + 1
    return out


def spearman(a, b):
    return pearson(ranks(a), ranks(b))


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def load_run(directory):
    sentences = {r["id"]: r for r in read_tsv(f"{directory}/sentences.tsv") if r["error"] == "0"}
    phonemes = defaultdict(lambda: defaultdict(list))
    for r in read_tsv(f"{directory}/phonemes.tsv"):
        phonemes[r["id"]][int(r["word"])].append(float(r["grade"]))
    return sentences, phonemes


def pairs(scores, run, ids):
    sentences, phonemes = run
    out = defaultdict(lambda: ([], []))
    counts = defaultdict(int)

    def add(name, grade, human):
        out[name][0].append(grade)
        out[name][1].append(human)

    for uid in ids:
        human = scores[uid]
        counts["utterances"] += 1
        if uid not in sentences:
            counts["not graded"] += 1
            continue
        s = sentences[uid]
        add("sentence pronunciation ~ accuracy", float(s["pronunciation"]), human["accuracy"])
        add("sentence pronunciation ~ total", float(s["pronunciation"]), human["total"])
        add("sentence overall ~ accuracy", float(s["overall"]), human["accuracy"])
        add("sentence overall ~ total", float(s["overall"]), human["total"])
        words = phonemes[uid]
        if len(words) != len(human["words"]):
            counts["utterances with another word count"] += 1
            continue
        for w, hw in enumerate(human["words"]):
            grades = words[w]
            if grades:
                add("word pronunciation ~ word accuracy", statistics.fmean(grades), hw["accuracy"])
            counts["words"] += 1
            if len(grades) != len(hw["phones-accuracy"]):
                counts["words with another phone count"] += 1
                continue
            for g, h in zip(grades, hw["phones-accuracy"]):
                add("phoneme grade ~ phone accuracy", g, h)
    return out, counts


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--scores", required=True)
    p.add_argument("--utt2spk", required=True)
    p.add_argument("--fitted")
    p.add_argument("--run", action="append", required=True, help="NAME=DIR")
    a = p.parse_args()
    scores = json.load(open(a.scores))
    speaker = dict(line.split() for line in open(a.utt2spk) if line.strip())
    fitted_speakers = set()
    if a.fitted:
        fitted_speakers = {speaker.get(line.strip()) for line in open(a.fitted) if line.strip()}
    groups = {"all": sorted(scores)}
    if fitted_speakers:
        groups["fitted speakers"] = sorted(u for u in scores if speaker.get(u) in fitted_speakers)
        groups["unseen speakers"] = sorted(u for u in scores if speaker.get(u) not in fitted_speakers)
    print("| teacher | speakers | pair | n | Pearson | Spearman |")
    print("|---|---|---|---|---|---|")
    notes = []
    for spec in a.run:
        name, directory = spec.split("=", 1)
        run = load_run(directory)
        for group, ids in groups.items():
            out, counts = pairs(scores, run, ids)
            for pair, (g, h) in sorted(out.items()):
                print(f"| {name} | {group} ({len({speaker.get(u) for u in ids})}) | {pair} | {len(g)} | "
                      f"{pearson(g, h):.3f} | {spearman(g, h):.3f} |")
            if group == "all":
                # Sentence grades within each speaker: how far the grades order one speaker's
                # attempts, apart from differences between speakers.
                for pair in ("sentence overall ~ total", "sentence pronunciation ~ accuracy"):
                    per = []
                    for spk in sorted({speaker.get(u) for u in ids}):
                        own, _ = pairs(scores, run, [u for u in ids if speaker.get(u) == spk])
                        g, h = own[pair]
                        r = pearson(g, h)
                        if len(g) >= 5 and not math.isnan(r):
                            per.append(r)
                    if per:
                        print(f"| {name} | within each speaker ({len(per)}) | {pair} | mean of per-speaker r | "
                              f"{statistics.fmean(per):.3f} | |")
                notes.append(f"{name}: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print()
    for n in notes:
        print(f"- {n}")


if __name__ == "__main__":
    sys.exit(main())
