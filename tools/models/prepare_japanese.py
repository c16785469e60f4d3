#!/usr/bin/env python3
"""Makes the Japanese (JP_QJP) training lists for kelo-train.

Readings and their QJP form come from the dictionary builder's own code
(tools/dictionaries: the katakana readings of naist-jdic, kana_qjp.tsv), so
the models and the dictionary use one mapping.

Training speech: espeak-ng's Japanese voice and its variants reading
katakana sentences made of naist-jdic words, varied with sox.
"""

import argparse
import os
import random
import sys

import speechdata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dictionaries"))
import make_japanese  # noqa: E402  (the dictionary builder's kana -> QJP mapping)

NAIST = "/usr/share/mecab/dic/naist-jdic-eucjp/naist-jdic.csv"
VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+f1", "+f2", "+f3", "+f4", "+f5", "+klatt", "+steph", "+Annie"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    speechdata.add_common_arguments(ap, synthetic=5000)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(os.path.join(a.out, "wav"), exist_ok=True)
    kana = make_japanese.KanaMap()
    words = {}
    for surface, reading, cost in make_japanese.read_naist(NAIST):
        if not reading or len(reading) > 8:
            continue
        morae = kana.morae(reading)
        if morae:
            words[reading] = "".join(m for m, _ in morae)
    vocabulary = sorted(words)
    print("naist-jdic: %d readings" % len(vocabulary))

    jobs = [(i, [rng.choice(vocabulary) for _ in range(rng.randint(3, 7))], rng.choice(VARIANTS),
             rng.randrange(1 << 30)) for i in range(a.synthetic)]

    def synth(job):
        i, prompt, variant, seed = job
        r = random.Random(seed)
        raw = os.path.join(a.out, "wav", "s%05d.raw.wav" % i)
        dst = os.path.join(a.out, "wav", "s%05d.wav" % i)
        if not os.path.exists(dst):
            speechdata.espeak(" ".join(prompt), "ja" + variant, raw, r)
            speechdata.vary(raw, dst, r, tempo=False)
            os.remove(raw)
        return (dst, " ".join(words[w] for w in prompt))

    rows = speechdata.parallel(jobs, synth, a.threads)
    print("synthetic: %d utterances" % len(rows))
    speechdata.write_list(os.path.join(a.out, "train.tsv"), rows)


if __name__ == "__main__":
    main()
