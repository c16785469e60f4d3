#!/usr/bin/env python3
"""Correlates kelo-eval grade output with the human scores of speechocean762.

Pairs: the sentence pronunciation and overall grades with the utterance accuracy and total; each
word's pronunciation (mean of its phoneme grades) with the word accuracy; each phoneme grade with
the phone accuracy (0-2). Words pair by position when the utterance has as many graded words as
scored words; phonemes pair by position inside a word when the counts agree (the grading alphabet
and the corpus's phone set differ, so a word with another count is left out and counted).

  human_scores.py --scores scores-sample.json --utt2spk utt2spk [--fitted IDS] [--folds K] --run NAME=DIR ...

The speakers are split into K speaker-disjoint folds (default 5): sorted by speaker id, speaker i
goes to fold i mod K, so a fold is the same on every run. Every figure is reported per fold, pooled
over the folds (every utterance once, each in its own fold) and as the mean of the folds' figures;
a table or model fitted on the human scores is fitted on the other folds than the one reported
(speaker_folds() is the one split, for the fitting tools too). --fitted names the utterances whose
speakers' speech (not their scores) derived tables: those speakers are also reported apart
("fitted" and "unseen" rows). Prints Markdown tables.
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


def speaker_folds(speakers, folds):
    """Fold of each speaker: sorted by id, speaker i in fold i mod folds."""
    return {spk: i % folds for i, spk in enumerate(sorted(set(speakers)))}


# The pairs the aims are set on, first in the per-fold table.
AIM_PAIRS = ("phoneme grade ~ phone accuracy", "sentence pronunciation ~ accuracy", "sentence overall ~ total")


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


def print_folds(scores, speaker, fold_of, folds, runs, fitted_speakers):
    """Per fold, pooled and mean-of-folds Pearson of every pair, one row per teacher and fold."""
    names = list(AIM_PAIRS) + ["sentence overall ~ accuracy", "word pronunciation ~ word accuracy"]
    print("| teacher | fold (speakers, of them fitted) | " + " | ".join(f"{n} (n)" for n in names) + " |")
    print("|---|---|" + "---|" * len(names))
    for name, run in runs:
        per_fold = defaultdict(list)
        for k in range(folds):
            ids = sorted(u for u in scores if fold_of[speaker.get(u)] == k)
            spk = {speaker.get(u) for u in ids}
            out, _ = pairs(scores, run, ids)
            cells = []
            for pair in names:
                g, h = out[pair]
                r = pearson(g, h)
                per_fold[pair].append(r)
                cells.append(f"{r:.3f} ({len(g)})")
            print(f"| {name} | {k + 1} ({len(spk)}, {len(spk & fitted_speakers)}) | " + " | ".join(cells) + " |")
        out, _ = pairs(scores, run, sorted(scores))
        print(f"| {name} | pooled ({len(fold_of)}) | "
              + " | ".join(f"{pearson(*out[p]):.3f} ({len(out[p][0])})" for p in names) + " |")
        print(f"| {name} | mean of folds | "
              + " | ".join(f"{statistics.fmean(per_fold[p]):.3f}" for p in names) + " |")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--scores", required=True)
    p.add_argument("--utt2spk", required=True)
    p.add_argument("--fitted")
    p.add_argument("--folds", type=int, default=5)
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
    fold_of = speaker_folds((speaker.get(u) for u in scores), a.folds)
    runs = [(run_arg.split("=", 1)[0], load_run(run_arg.split("=", 1)[1])) for run_arg in a.run]
    print_folds(scores, speaker, fold_of, a.folds, runs, fitted_speakers)
    print()
    print("| teacher | speakers | pair | n | Pearson | Spearman |")
    print("|---|---|---|---|---|---|")
    notes = []
    for name, run in runs:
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
