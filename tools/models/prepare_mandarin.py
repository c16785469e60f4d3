#!/usr/bin/env python3
"""Makes the Mandarin (TW_QCP) training lists for kelo-train.

Readings and their QCP form come from the dictionary builder's own code
(tools/dictionaries: rime's terra_pinyin readings, pinyin_qcp.tsv), so the
models and the dictionary use one mapping.

Training speech: espeak-ng's Mandarin voice reading pinyin with tone digits
(words from terra_pinyin and random syllables, so that every syllable and
tone comes up many times), its variants, varied with sox; and the real
single-word recordings of /work/shared/data/mandarin-words, with readings
looked up in terra_pinyin.

Held out: two of the voice's variants (HELD_OUT) never go into training; each
reads --test prompts of its own (test-cmnVARIANT.tsv). They are the same
synthesiser as the training speech, not another speaker, and have no phone
times: they measure how well the models align speech they were not fitted to.
"""

import argparse
import itertools
import os
import random
import re
import sys

import speechdata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dictionaries"))
import make_mandarin  # noqa: E402  (the dictionary builder's pinyin -> QCP mapping)

TERRA = "/usr/share/rime-data/terra_pinyin.dict.yaml"
VARIANTS = ["", "+m1", "+m2", "+m3", "+f1", "+f2", "+f3", "+f5", "+klatt", "+steph", "+Annie"]
HELD_OUT = ["+m4", "+f4"]
MAX_ALTERNATIVES = 4


def qcp_of(pinyin_map, reading):
    """The QCP phoneme string of a reading 'da4 jia1' (tones dropped), or None."""
    syllables = pinyin_map.reading(reading)
    return "".join(s for s, _ in syllables) if syllables else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    speechdata.add_common_arguments(ap, synthetic=5000)
    ap.add_argument("--words", default="/work/shared/data/mandarin-words")
    ap.add_argument("--real", type=int, default=100000)
    ap.add_argument("--test", type=int, default=150, help="utterances per held-out variant")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(os.path.join(a.out, "wav"), exist_ok=True)
    pinyin_map = make_mandarin.PinyinMap()
    readings = make_mandarin.ordered_readings(make_mandarin.read_terra(TERRA))

    # Pinyin words (2 to 4 syllables) and every syllable with a QCP form.
    words, syllables = [], set()
    for key, rs in readings.items():
        for reading, weight in rs:
            if qcp_of(pinyin_map, reading) is None:
                continue
            parts = reading.split()
            syllables.update(p for p in parts if p[-1] in "1234")
            if 2 <= len(parts) <= 4 and weight != 0.0:
                words.append(parts)
    syllables = sorted(syllables)
    print("pinyin: %d words, %d syllables with tone" % (len(words), len(syllables)))

    def prompt(r):
        out = []
        for _ in range(r.randint(3, 6)):
            if r.random() < 0.5:
                out.append(r.choice(words))
            else:
                out.append([r.choice(syllables) for _ in range(r.randint(1, 3))])
        return out

    jobs = [(i, prompt(rng), rng.choice(VARIANTS), rng.randrange(1 << 30)) for i in range(a.synthetic)]

    def synth(job, name="s%05d"):
        i, prompt_words, variant, seed = job
        r = random.Random(seed)
        text = " ".join(qcp_of(pinyin_map, " ".join(w)) for w in prompt_words)
        raw = os.path.join(a.out, "wav", (name + ".raw.wav") % i)
        dst = os.path.join(a.out, "wav", (name + ".wav") % i)
        if not os.path.exists(dst):
            speechdata.espeak(" ".join("".join(w) for w in prompt_words), "cmn-latn-pinyin" + variant, raw, r)
            speechdata.vary(raw, dst, r, tempo=False)
            os.remove(raw)
        return (dst, text)

    rows = speechdata.parallel(jobs, synth, a.threads)
    print("synthetic: %d utterances" % len(rows))

    # Held-out variants: the same prompts of their own for each, drawn after the training ones.
    test_rng = random.Random(a.seed + 1000)
    test_prompts = [(prompt(test_rng), test_rng.randrange(1 << 30)) for _ in range(a.test)]
    for variant in HELD_OUT:
        tag = "cmn" + variant.lstrip("+")
        test_jobs = [(i, p, variant, seed) for i, (p, seed) in enumerate(test_prompts)]
        test_rows = speechdata.parallel(test_jobs, lambda j, n=tag + "-%04d": synth(j, n), a.threads)
        speechdata.write_list(os.path.join(a.out, "test-%s.tsv" % tag), test_rows)
        print("test %s: %d utterances" % (tag, len(test_rows)))

    # Real words: the whole word's readings, else every combination of its characters' readings.
    items = []
    with open(os.path.join(a.words, "words.tsv"), encoding="utf-8") as f:
        for line in f:
            num, _, word = line.rstrip("\n").partition("\t")
            if word and "_" not in word:
                items.append((num, word))
    items = items[:a.real]
    traditional = make_mandarin.to_traditional([w for _, w in items])

    def prons(word, trad):
        for key in (word, trad):
            if key in readings:
                found = [qcp_of(pinyin_map, r) for r, w in readings[key] if w != 0.0] or \
                        [qcp_of(pinyin_map, r) for r, _ in readings[key]]
                found = [p for p in dict.fromkeys(found) if p]
                if found:
                    return found[:MAX_ALTERNATIVES]
        per_char = []
        for c, t in zip(word, trad if len(trad) == len(word) else word):
            rs = readings.get(c) or readings.get(t)
            if not rs:
                return None
            options = [qcp_of(pinyin_map, r) for r, w in rs if w != 0.0] or [qcp_of(pinyin_map, r) for r, _ in rs]
            options = [p for p in dict.fromkeys(options) if p][:2]
            if not options:
                return None
            per_char.append(options)
        combos = ["".join(c) for c in itertools.islice(itertools.product(*per_char), MAX_ALTERNATIVES)]
        return combos or None

    def real(job):
        (num, word), trad = job
        p = prons(word, trad)
        src = os.path.join(a.words, "audio", num + ".ogg")
        dst = os.path.join(a.out, "wav", "r" + num + ".wav")
        if not p or not os.path.exists(src):
            return None
        if not os.path.exists(dst):
            speechdata.run(["sox", "-q", src, "-b", "16", "-c", "1", dst, "rate", "-h", str(speechdata.RATE),
                            "dither"])
        return (dst, "/".join(p))

    real_rows = speechdata.parallel(list(zip(items, traditional)), real, a.threads)
    print("real: %d of %d words have readings" % (sum(1 for r in real_rows if r), len(items)))
    speechdata.write_list(os.path.join(a.out, "train.tsv"), rows + real_rows)
    speechdata.write_list(os.path.join(a.out, "real.tsv"), real_rows)


if __name__ == "__main__":
    main()
