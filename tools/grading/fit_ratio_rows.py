#!/usr/bin/env python3
"""Fits the fraction thresholds t1..t4 of the English log-prob-ratio rows on the phones human judges
marked right, speaker fold by speaker fold, and reports on the held-out fold what they would do.

  fit_ratio_rows.py --scores scores-sample.json --utt2spk utt2spk --run NAME=DIR ... [--folds K]
                    [--source OUT.cpp [--holdout FOLD]]

DIR is a kelo-eval grade output whose phonemes.tsv has the learner_ratio_fraction and
teacher_ratio_fraction columns (the improbable fractions at the row's own t0, which stays as it is).
Phones pair with the human ones as in human_scores.py. For a level q, a phoneme's t1 is the
q-quantile of its right phones' (accuracy 2) learner fractions, at least 0.15 (one improbable frame
never decides) and at most 0.85 (a wholly improbable phoneme is still penalised); t2..t4 keep the
row's own steps above t1, scaled into what is left up to 1, each at least 0.05 above the one before.
A phoneme with fewer than 20 right phones keeps its row. The level is chosen on the training folds
as the one whose estimated grades correlate best with the phone accuracy. The estimate is made here:
the phoneme grade plus 0.8 x (penalty before - penalty after), the penalty recomputed from the two
fractions as the grader does (the teacher's subtracted from 11 up). --source writes the rows fitted
on every fold but --holdout in place of the English rows of engine/grading/LogProbRatioGrader.cpp
(tools/grading/fit-ratio-rows.sh grades each held-out fold with the engine built on them).
"""
import re
import sys

from fit_state_limits import MIN_SAMPLES, auc, fold_arguments, load_phones, quantile, split_fold
from human_scores import pearson

LEVELS = (0.8, 0.9, 0.95, 0.975)
T1_FLOOR, T1_CEILING, STEP = 0.15, 0.85, 0.05
ROW = re.compile(r'\{"(.)", \{\{([0-9.e-]+), \{([^}]*)\}\}, (\d+), (\d+)\}\}')


def read_rows(path):
    """The English rows {phoneme: (t0, [t1..t4], p2, p3)} of the grader's source."""
    rows = {}
    for m in ROW.finditer(open(path, encoding="utf-8").read().split("kEnglishRatioRows[]", 1)[1].split("};", 1)[0]):
        rows[m.group(1)] = (float(m.group(2)), [float(x) for x in m.group(3).split(",")], int(m.group(4)),
                            int(m.group(5)))
    return rows


def penalty(fraction, frames, row):
    t0, t, p2, p3 = row
    ps = (0, 10, p2, p3)
    value = p3
    for j, tj in enumerate(t):
        if tj >= fraction:
            value = 0 if j == 0 else int(ps[j - 1] + (ps[j] - ps[j - 1]) * (fraction - t[j - 1]) /
                                         (tj - t[j - 1]) + 0.5) if tj > t[j - 1] else ps[j]
            break
    return int(value * t0 + 0.5) if frames == 3 else value


def net_penalty(phone, row):
    learner, teacher, frames = phone[7], phone[8], sum(phone[3])
    if learner > 1.0:  # not judged
        return 0
    student = penalty(learner, frames, row)
    own = penalty(teacher, 0, row) if teacher <= 1.0 else 0
    return max(0, student - (own if own >= 11 else 0))


def fit(phones, rows, level):
    right = {}
    for ph in phones:
        if ph[6] == 2 and ph[7] <= 1.0:
            right.setdefault(ph[1], []).append(ph[7])
    fitted = dict(rows)
    for phoneme, fractions in right.items():
        if phoneme not in rows or len(fractions) < MIN_SAMPLES:
            continue
        t0, t, p2, p3 = rows[phoneme]
        t1 = min(T1_CEILING, max(T1_FLOOR, round(quantile(fractions, level), 3)))
        scale = (1.0 - t1) / (1.0 - t[0]) if t[0] < 1.0 else 0.0
        new = [t1]
        for k in range(1, 4):
            new.append(round(min(1.0, max(new[-1] + STEP, t1 + (t[k] - t[0]) * scale)), 3))
        fitted[phoneme] = (t0, new, p2, p3)
    return fitted


def estimate(phone, rows, fitted):
    row = rows.get(phone[1])
    if row is None:
        return phone[5], False
    before, after = net_penalty(phone, row), net_penalty(phone, fitted[phone[1]])
    return min(100.0, max(0.0, phone[5] + 0.8 * (before - after))), after > 0


def evaluate(phones, rows, fitted):
    graded = [estimate(ph, rows, fitted) for ph in phones]
    right = [hit for (_, hit), ph in zip(graded, phones) if ph[6] == 2]
    wrong = [hit for (_, hit), ph in zip(graded, phones) if ph[6] < 2]
    return (pearson([g for g, _ in graded], [ph[6] for ph in phones]), sum(right) / max(1, len(right)),
            sum(wrong) / max(1, len(wrong)))


def write_source(fitted, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("constexpr PhonemeRow<EnglishRatioRow> kEnglishRatioRows[] = {\n")
        for ph in sorted(fitted):
            t0, t, p2, p3 = fitted[ph]
            f.write(f'    {{"{ph}", {{{{{t0:g}, {{{", ".join(f"{x:g}" for x in t)}}}}}, {p2}, {p3}}}}},\n')
        f.write("};\n")


def main():
    a, scores, speaker, fold_of = fold_arguments(
        lambda p: p.add_argument("--grader", required=True, help="the grader's source with the rows fitted from"))
    rows = read_rows(a.grader)
    extra = lambda r: (float(r["learner_ratio_fraction"]), float(r["teacher_ratio_fraction"]))
    print("| teacher | held-out fold | level | phones | Pearson grade | Pearson estimated | "
          "right penalised before | after | wrong penalised before | after |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    notes = []
    for run_arg in a.run:
        name, directory = run_arg.split("=", 1)
        phones = load_phones(scores, directory, extra)
        judged = [ph for ph in phones if ph[7] <= 1.0]
        notes.append((name, auc([ph[7] for ph in judged if ph[6] < 2], [ph[7] for ph in judged if ph[6] == 2]),
                      auc([100 - ph[5] for ph in phones if ph[6] < 2], [100 - ph[5] for ph in phones if ph[6] == 2])))
        pooled = ([], [], [])
        for k in range(a.folds):
            train, test = split_fold(phones, speaker, fold_of, k)
            best = max(LEVELS, key=lambda q: evaluate(train, rows, fit(train, rows, q))[0])
            fitted = fit(train, rows, best)
            r_est, right, wrong = evaluate(test, rows, fitted)
            _, right0, wrong0 = evaluate(test, rows, rows)
            pooled[0].extend(ph[5] for ph in test)
            pooled[1].extend(estimate(ph, rows, fitted)[0] for ph in test)
            pooled[2].extend(ph[6] for ph in test)
            print(f"| {name} | {k + 1} | {best} | {len(test)} | {pearson([ph[5] for ph in test], [ph[6] for ph in test]):.3f}"
                  f" | {r_est:.3f} | {100 * right0:.1f}% | {100 * right:.1f}% | {100 * wrong0:.1f}% | {100 * wrong:.1f}% |")
        print(f"| {name} | pooled | | {len(pooled[2])} | {pearson(pooled[0], pooled[2]):.3f} | "
              f"{pearson(pooled[1], pooled[2]):.3f} | | | | |")
        if a.source:
            train, _ = split_fold(phones, speaker, fold_of, a.holdout - 1)
            best = max(LEVELS, key=lambda q: evaluate(train, rows, fit(train, rows, q))[0])
            write_source(fit(train, rows, best), a.source)
            a.source = None
    print()
    for name, fraction_auc, grade_auc in notes:
        print(f"- {name}: AUC (wrong above right) of the learner's improbable fraction {fraction_auc:.3f}, "
              f"of 100 - grade {grade_auc:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
