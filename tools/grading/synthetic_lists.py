#!/usr/bin/env python3
"""Makes the synthetic speech lists of the grading-table derivation ("id<TAB>WAV<TAB>text").

  ja:      espeak-ng's Japanese voice and variants reading 2 to 3 katakana words of the shipped
           QJP dictionary (no real Japanese speech is at hand);
  ja-more: the same texts' kind read by the other espeak-ng variants the models were trained on;
  ja-mei:  open_jtalk's Mei voices (the models' training speaker) reading such texts;
  en-syn:  espeak-ng's English voices and variants used in training reading speechocean762 prompts;
  heldout: flite's slt voice (kept out of training) reading speechocean762 prompts.

Random choices come from a fixed seed, so a rerun makes the same lists.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "models"))
import prepare_japanese  # noqa: E402  (open_jtalk and its training voices)
import speechdata  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
JA_VARIANTS = ["", "+m1", "+m3", "+f2", "+f4", "+klatt"]
# Variants of the wider Japanese set (ja-more; made only on request). While no table is derived from
# them they are the voices the Japanese t0 levels are chosen on (self_check.py --ja-level-choice). +m2
# and +f1 are in no list: they are the self-check's learners, whose figures must come from voices no
# table or level was fitted on.
JA_MORE_VARIANTS = ["+m4", "+f3", "+f5", "+steph", "+Annie"]
EN_VOICES = ["en-us", "en", "en-gb-x-rp"]
EN_VARIANTS = ["", "+m2", "+f1", "+f3", "+klatt3"]


def katakana_words():
    words = []
    with open(os.path.join(ROOT, "data", "QJP_Dictory.txt"), encoding="cp932", errors="replace") as f:
        for line in f:
            w = line.split("\t")[0]
            if 2 <= len(w) <= 6 and all("\u30a1" <= c <= "\u30f6" or c == "\u30fc" for c in w):
                words.append(w)
    return sorted(set(words))


def prompts(shared, count, skip):
    rows = []
    with open(os.path.join(shared, "speechocean762-train", "text"), encoding="utf-8") as f:
        for line in f:
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                rows.append(parts[1])
    return rows[skip:skip + count]


def write(out, name, jobs, make, threads):
    folder = os.path.join(out, name)
    os.makedirs(os.path.join(folder, "wav"), exist_ok=True)

    def run(job):
        i, text, seed = job
        wav = os.path.join(folder, "wav", "%s%05d.wav" % (name, i))
        if not os.path.exists(wav):
            make(text, wav, random.Random(seed))
        return "%s%05d\t%s\t%s" % (name, i, wav, text)

    lines = speechdata.parallel(jobs, run, threads)
    with open(os.path.join(folder, "list.tsv"), "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--shared", default=os.path.join(ROOT, "..", "shared", "data"))
    ap.add_argument("--ja", type=int, default=400)
    ap.add_argument("--ja-more", type=int, default=0, help="recordings of the ja-more list (0: none)")
    ap.add_argument("--ja-mei", type=int, default=0, help="recordings of the ja-mei list (0: none)")
    ap.add_argument("--en", type=int, default=150)
    ap.add_argument("--heldout", type=int, default=80)
    ap.add_argument("--threads", type=int, default=3)
    a = ap.parse_args()
    rng = random.Random(1)

    vocabulary = katakana_words()
    ja = [(i, " ".join(rng.choice(vocabulary) for _ in range(rng.randint(2, 3))), rng.randrange(1 << 30))
          for i in range(a.ja)]

    def japanese(text, wav, r):
        speechdata.espeak(text, "ja" + r.choice(JA_VARIANTS), wav, r)

    write(a.out, "ja", ja, japanese, a.threads)

    # The first 400 prompts are the real recordings' texts read by kelo-grading-tables; others here.
    en = [(i, t, rng.randrange(1 << 30)) for i, t in enumerate(prompts(a.shared, a.en, 1000))]

    def english(text, wav, r):
        speechdata.espeak(text, r.choice(EN_VOICES) + r.choice(EN_VARIANTS), wav, r)

    write(a.out, "en-syn", en, english, a.threads)

    held = [(i, t, 0) for i, t in enumerate(prompts(a.shared, a.heldout, 2000))]

    def flite_slt(text, wav, r):
        raw = wav + ".raw.wav"
        speechdata.flite(text, "slt", raw)
        speechdata.run(["sox", "-q", raw, "-r", "22050", "-c", "1", "-b", "16", wav])
        os.remove(raw)

    write(a.out, "heldout", held, flite_slt, a.threads)

    # The wider Japanese sets draw their texts from generators of their own, so that the lists
    # above stay the same whether these are made or not.
    def texts(count, seed):
        r = random.Random(seed)
        return [(i, " ".join(r.choice(vocabulary) for _ in range(r.randint(2, 3))), r.randrange(1 << 30))
                for i in range(count)]

    def japanese_more(text, wav, r):
        speechdata.espeak(text, "ja" + r.choice(JA_MORE_VARIANTS), wav, r)

    def japanese_mei(text, wav, r):
        raw = wav + ".raw.wav"
        prepare_japanese.jtalk(text.replace(" ", ""), r.choice(prepare_japanese.JTALK_TRAIN), raw, r)
        speechdata.run(["sox", "-q", raw, "-r", "22050", "-c", "1", "-b", "16", wav])
        os.remove(raw)

    if a.ja_more:
        write(a.out, "ja-more", texts(a.ja_more, 2), japanese_more, a.threads)
    if a.ja_mei:
        write(a.out, "ja-mei", texts(a.ja_mei, 3), japanese_mei, a.threads)


if __name__ == "__main__":
    main()
