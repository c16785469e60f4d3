#!/usr/bin/env python3
"""Fits the English state-length limits (K absolute, L relative; per phoneme, state and position) on
the phones human judges marked right, speaker fold by speaker fold, and reports on the held-out fold
what the limits would do to the phoneme grades.

  fit_state_limits.py --scores scores-sample.json --utt2spk utt2spk --run NAME=DIR ... [--folds K]
                      [--source OUT.cpp [--holdout FOLD]]

DIR is a kelo-eval grade output (phonemes.tsv with its state_frames column) of the scored
utterances. A phone pairs with its graded phoneme as in human_scores.py (by position in a word of
as many graded phonemes as scored phones). For a level q, a cell's limit is the q-quantile of the
right phones' (human accuracy 2) frames in that state (K = quantile / 3, as the limit is 3 x K) and
of their length in average state lengths (L = quantile / 3: the relative penalty starts at 2 x 1.5 x
L); a cell with fewer than 20 right phones keeps the default (K 20, L 2.0), and the level is never
below 0.9 (the minimum spread: a derived limit never penalises more than a tenth of its cell's right
phones), K never below 5 and L never below 1.0 (the least limits the grader reads a derived cell
with, engine/grading/GradingTables.h). The level is chosen on the training folds (the other folds' speakers)
as the one whose penalised grades correlate best with the human phone scores, and the held-out fold
is reported with that level: Pearson of grade and of penalised grade with the phone accuracy, and
the share of right and of wrong phones penalised. Last, how far state length tells the phones judged
wrong from the right ones at all (AUC, 0.5 = not at all), beside the grade's own AUC.

The penalised grade is an estimate made here, not the engine's: the phoneme grade less the mean of
its states' penalties (the state score is lowered by the larger of the two penalties, and the
phoneme grade follows the state-weighted score). States per frame = 3 x phonemes / the frames of
the graded phonemes. --source writes the limits fitted on the first run's phones of every fold but
--holdout (all folds without it) as the English rows of engine/grading/GradingTablesGenerated.cpp
(tools/grading/fit-state-limits.sh grades each held-out fold with the engine built on them).
"""
import argparse
import bisect
import json
import math
import statistics
import sys
from collections import defaultdict

from human_scores import pearson, read_tsv, speaker_folds

LEVELS = (0.9, 0.95, 0.975, 0.99, 0.995, 0.999)
MIN_SAMPLES = 20
SPREAD_LEVEL = 0.9
DEFAULT_K, DEFAULT_L = 20, 2.0
MIN_K, MIN_L = 5, 1.0  # kMinDerivedStateLimitK and kMinDerivedStateLimitL of GradingTables.h


def quantile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, math.ceil(q * len(v)) - 1))]


def load_phones(scores, directory, extra=None):
    """One record per paired phone: (utterance, phoneme, position, frames per state, states per
    frame, grade, human accuracy), followed by what extra (the phoneme's phonemes.tsv row) gives."""
    rows = defaultdict(list)
    for r in read_tsv(f"{directory}/phonemes.tsv"):
        rows[r["id"]].append(r)
    sentences = {r["id"] for r in read_tsv(f"{directory}/sentences.tsv") if r["error"] == "0"}
    out = []
    for uid, human in scores.items():
        if uid not in sentences or not rows[uid]:
            continue
        phones = rows[uid]
        frames = [[int(x) for x in r["state_frames"].split(",")][:3] for r in phones]
        total = sum(sum(f) for f in frames)
        spf = 3.0 * len(phones) / total if total else 0.0
        words = defaultdict(list)
        for i, r in enumerate(phones):
            position = 0 if i == 0 else 2 if i == len(phones) - 1 else 1
            words[int(r["word"])].append((r["phoneme"], position, frames[i], float(r["grade"]),
                                          tuple(extra(r)) if extra else ()))
        if len(words) != len(human["words"]):
            continue
        for w, hw in enumerate(human["words"]):
            if len(words[w]) != len(hw["phones-accuracy"]):
                continue
            for (phoneme, position, f, grade, more), acc in zip(words[w], hw["phones-accuracy"]):
                out.append((uid, phoneme, position, f, spf, grade, acc) + more)
    return out


def fit(phones, level):
    """Limits {(phoneme, state, position): (K, L)} from the right phones at the level."""
    cells = defaultdict(lambda: ([], []))
    for _, phoneme, position, frames, spf, _, acc in phones:
        if acc < 2:
            continue
        for s, n in enumerate(frames):
            cells[(phoneme, s, position)][0].append(n)
            cells[(phoneme, s, position)][1].append(n * spf)
    limits = {}
    for cell, (ns, xs) in cells.items():
        if len(ns) < MIN_SAMPLES:
            continue
        q = max(level, SPREAD_LEVEL)  # the minimum spread
        k = max(MIN_K, math.ceil(quantile(ns, q) / 3))
        l = max(MIN_L, round(quantile(xs, q) / 3, 2))
        limits[cell] = (k, l)
    return limits


def penalty(limits, phoneme, state, position, n, spf):
    k, l = limits.get((phoneme, state, position), (DEFAULT_K, DEFAULT_L))
    absolute = min(100.0, 15.0 * (n - 3 * k)) if n > 3 * k else 0.0
    x, t = n * spf, 1.5 * l
    relative = min(100.0, 25.0 * (x - 2 * t)) if x > t else 0.0
    return max(absolute, relative, 0.0)


def penalised(limits, phone):
    _, phoneme, position, frames, spf, grade, _ = phone
    p = statistics.fmean(penalty(limits, phoneme, s, position, n, spf) for s, n in enumerate(frames))
    return max(0.0, grade - p), p > 0


def evaluate(limits, phones):
    graded = [penalised(limits, ph) for ph in phones]
    human = [ph[6] for ph in phones]
    right = [hit for (_, hit), ph in zip(graded, phones) if ph[6] == 2]
    wrong = [hit for (_, hit), ph in zip(graded, phones) if ph[6] < 2]
    return (pearson([g for g, _ in graded], human), sum(right) / max(1, len(right)),
            sum(wrong) / max(1, len(wrong)))


def auc(wrong, right):
    """The chance that a wrong phone's value exceeds a right one's (ties count half)."""
    right = sorted(right)
    above = sum(bisect.bisect_left(right, x) + 0.5 * (bisect.bisect_right(right, x) - bisect.bisect_left(right, x))
                for x in wrong)
    return above / max(1, len(wrong) * len(right))


def separation(phones):
    """AUC of a phone's longest state, in units of its cell's median right length, and of the
    grade's shortfall (100 - grade): how far each tells the phones judged wrong from the right ones."""
    cells = defaultdict(list)
    for _, phoneme, position, frames, _, _, acc in phones:
        if acc == 2:
            for s, n in enumerate(frames):
                cells[(phoneme, s, position)].append(n)
    median = {c: statistics.median(v) for c, v in cells.items()}

    def longest(ph):
        return max(n / median[(ph[1], s, ph[2])] if median.get((ph[1], s, ph[2])) else 1.0
                   for s, n in enumerate(ph[3]))

    wrong = [ph for ph in phones if ph[6] < 2]
    right = [ph for ph in phones if ph[6] == 2]
    return (auc([longest(ph) for ph in wrong], [longest(ph) for ph in right]),
            auc([100 - ph[5] for ph in wrong], [100 - ph[5] for ph in right]), len(wrong), len(right))


def write_source(limits, path):
    phonemes = sorted({c[0] for c in limits})
    with open(path, "w", encoding="utf-8") as f:
        f.write("// K and L by state x 3 + position.\n")
        f.write("constexpr PhonemeRow<StateDurationRow> kEnglishDurations[] = {\n")
        for ph in phonemes:
            ks, ls = [], []
            for s in range(3):
                for pos in range(3):
                    k, l = limits.get((ph, s, pos), (DEFAULT_K, DEFAULT_L))
                    ks.append(str(k))
                    ls.append(f"{l:g}")
            f.write(f'    {{"{ph}", {{{{{", ".join(ks)}}}, {{{", ".join(ls)}}}}}}},\n')
        f.write("};\n")


def fold_arguments(add_arguments=None):
    """The arguments every fold fitter takes (and what add_arguments adds), the human scores, the
    speaker of each utterance and the fold of each speaker."""
    p = argparse.ArgumentParser()
    p.add_argument("--scores", required=True)
    p.add_argument("--utt2spk", required=True)
    p.add_argument("--run", action="append", required=True, help="NAME=DIR")
    p.add_argument("--folds", type=int, default=5)
    p.add_argument("--source")
    p.add_argument("--holdout", type=int, default=0, help="with --source: the fold (1..K) left out of the fit")
    if add_arguments:
        add_arguments(p)
    a = p.parse_args()
    scores = json.load(open(a.scores))
    speaker = dict(line.split() for line in open(a.utt2spk) if line.strip())
    return a, scores, speaker, speaker_folds((speaker.get(u) for u in scores), a.folds)


def split_fold(phones, speaker, fold_of, k):
    """The phones of the other folds' speakers (training) and of fold k's (held out)."""
    return ([ph for ph in phones if fold_of[speaker[ph[0]]] != k],
            [ph for ph in phones if fold_of[speaker[ph[0]]] == k])


def main():
    a, scores, speaker, fold_of = fold_arguments()
    print("| teacher | held-out fold | level (fitted on the other folds) | phones | Pearson grade | "
          "Pearson penalised | right penalised | wrong penalised |")
    print("|---|---|---|---|---|---|---|---|")
    notes = []
    for run_arg in a.run:
        name, directory = run_arg.split("=", 1)
        phones = load_phones(scores, directory)
        notes.append((name,) + separation(phones))
        pooled_grade, pooled_pen, pooled_human = [], [], []
        for k in range(a.folds):
            train, test = split_fold(phones, speaker, fold_of, k)
            best = max(LEVELS, key=lambda q: evaluate(fit(train, q), train)[0])
            limits = fit(train, best)
            r_pen, right, wrong = evaluate(limits, test)
            r_grade = pearson([ph[5] for ph in test], [ph[6] for ph in test])
            pooled_grade += [ph[5] for ph in test]
            pooled_pen += [penalised(limits, ph)[0] for ph in test]
            pooled_human += [ph[6] for ph in test]
            print(f"| {name} | {k + 1} | {best} | {len(test)} | {r_grade:.3f} | {r_pen:.3f} | "
                  f"{100 * right:.1f}% | {100 * wrong:.1f}% |")
        print(f"| {name} | pooled | | {len(pooled_human)} | {pearson(pooled_grade, pooled_human):.3f} | "
              f"{pearson(pooled_pen, pooled_human):.3f} | | |")
        if a.source:
            train, _ = split_fold(phones, speaker, fold_of, a.holdout - 1)
            best = max(LEVELS, key=lambda q: evaluate(fit(train, q), train)[0])
            write_source(fit(train, best), a.source)
            a.source = None
    print()
    for name, state_auc, grade_auc, wrong, right in notes:
        print(f"- {name}: {wrong} phones judged wrong, {right} right; AUC (wrong above right) of the longest "
              f"state over its cell's median right length {state_auc:.3f}, of 100 - grade {grade_auc:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
