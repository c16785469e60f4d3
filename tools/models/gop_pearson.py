#!/usr/bin/env python3
"""Pearson correlation of the plain goodness-of-pronunciation score with human phone scores.

Aligns every utterance of speechocean762's scores-sample.json with the
phones its raters scored (mapped to EN_QEP4 as the English models' data is),
lets `kelo-train eval --gop` score each phone, and correlates the scores
with the raters' phone accuracy (0 to 2).
    gop_pearson.py --db data/ORNU-db.hmm --train build/release/bin/kelo-train --work /tmp/kelo-models/en
"""

import argparse
import json
import math
import os
import subprocess
import sys

import speechdata
from prepare_english import map_arpabet

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "grading"))
from human_scores import speaker_folds  # noqa: E402  (the one speaker split)


def pearson(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    sxx = sum((x - mx) ** 2 for x in xs)
    syy = sum((y - my) ** 2 for y in ys)
    return sxy / math.sqrt(sxx * syy)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--db", required=True)
    ap.add_argument("--train", required=True, help="the kelo-train program")
    ap.add_argument("--work", required=True, help="folder for the recordings and lists")
    ap.add_argument("--data", default="/work/shared/data/speechocean762-train")
    ap.add_argument("--folds", type=int, default=5)
    a = ap.parse_args()
    os.makedirs(os.path.join(a.work, "gop"), exist_ok=True)
    with open(os.path.join(a.data, "scores-sample.json"), encoding="utf-8") as f:
        scores = json.load(f)
    rows, human = [], {}
    for utt in sorted(scores):
        words, marks = [], []
        for w in scores[utt]["words"]:
            q = map_arpabet(w["phones"])
            if not q or len(q) != len(w["phones"]):
                words = None
                break
            words.append(q)
            marks += w["phones-accuracy"]
        src = os.path.join(a.data, "audio", utt + ".ogg")
        if not words or not os.path.exists(src):
            continue
        wav = os.path.join(a.work, "gop", utt + ".wav")
        if not os.path.exists(wav):
            speechdata.run(["sox", "-q", src, "-b", "16", "-c", "1", wav, "rate", "-h", str(speechdata.RATE),
                            "dither"])
        rows.append((wav, " ".join(words)))
        human[wav] = marks
    listing = os.path.join(a.work, "gop", "list.tsv")
    out = os.path.join(a.work, "gop", "scores.txt")
    speechdata.write_list(listing, rows)
    subprocess.run([a.train, "eval", "--db", a.db, "--list", listing, "--gop", out], check=False)
    with open(os.path.join(a.data, "utt2spk"), encoding="utf-8") as f:
        speaker = dict(line.split() for line in f if line.strip())
    fold_of = speaker_folds([speaker[u] for u in scores if u in speaker], a.folds)
    xs, ys, by_fold = [], [], {}
    with open(out, encoding="utf-8") as f:
        for line in f:
            wav, _, values = line.rstrip("\n").partition("\t")
            fold = fold_of.get(speaker.get(os.path.basename(wav)[:-4]))
            for g, h in zip(values.split(), human.get(wav, [])):
                if g != "nan":
                    xs.append(float(g))
                    ys.append(float(h))
                    fx, fy = by_fold.setdefault(fold, ([], []))
                    fx.append(float(g))
                    fy.append(float(h))
    print("utterances %d of %d; phones %d; Pearson %.3f" % (len(rows), len(scores), len(xs), pearson(xs, ys)))
    print("per speaker fold (human_scores.py's split): " +
          "; ".join("fold %d: %d phones, %.3f" % (k + 1, len(v[0]), pearson(*v)) for k, v in sorted(by_fold.items())))


if __name__ == "__main__":
    main()
