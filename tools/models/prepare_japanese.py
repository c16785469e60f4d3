#!/usr/bin/env python3
"""Makes the Japanese (JP_QJP) training lists for kelo-train.

Readings and their QJP form come from the dictionary builder's own code
(tools/dictionaries: the katakana readings of naist-jdic, kana_qjp.tsv), so
the models and the dictionary use one mapping.

Training speech: espeak-ng's Japanese voice and its variants reading
katakana sentences made of naist-jdic words, varied with sox; and open_jtalk
with six HTS voices of one speaker (Mei in five styles, Mei 2018) reading such
sentences, each with its phone times from open_jtalk's trace (-ot), from which
the trainer starts its models.

Test speech: open_jtalk's Takumi voice, a speaker that no training voice
shares, with its phone times (test-takumi.tsv).
"""

import argparse
import os
import random
import sys

import speechdata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dictionaries"))
import make_japanese  # noqa: E402  (the dictionary builder's kana -> QJP mapping)

NAIST = "/usr/share/mecab/dic/naist-jdic-eucjp/naist-jdic.csv"
VOICES = "/work/shared/data/japanese-voices"
JTALK_DIC = "/var/lib/mecab/dic/open-jtalk/naist-jdic"
JTALK_TRAIN = ["mei_normal", "mei_angry", "mei_bashful", "mei_happy", "mei_sad", "mei2018_normal"]
JTALK_TEST = "takumi_normal"
# open_jtalk's phones as QJP phonemes (a devoiced vowel, written in capitals, is its vowel); the
# moraic nasal N is M before a bilabial and h before i is c, as in the dictionary.
JTALK_PHONES = {"sh": "C", "ch": "Y", "ts": "X", "j": "Z", "y": "j", "cl": "#", "v": "b",
                "ky": "kj", "gy": "gj", "ny": "nj", "hy": "cj", "by": "bj", "py": "pj", "my": "mj",
                "ry": "rj", "dy": "dj", "ty": "tj", "kw": "kw", "gw": "gw", "zy": "Zj"}
QJP = set("aeioubpdtXYgkfhcsCrjZzmnNMw#")
VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+f1", "+f2", "+f3", "+f4", "+f5", "+klatt", "+steph", "+Annie"]


def jtalk(text, voice, wav, rng=None):
    """Synthesises text with open_jtalk; [(phone, start, end)] in seconds from its trace."""
    trace = wav + ".trace"
    cmd = ["open_jtalk", "-x", JTALK_DIC, "-m", os.path.join(VOICES, voice + ".htsvoice"), "-ow", wav,
           "-ot", trace]
    if rng:
        cmd += ["-r", "%.2f" % rng.uniform(0.85, 1.2), "-fm", "%.1f" % rng.uniform(-3, 3)]
    speechdata.run(cmd, stdin_text=text + "\n")
    phones, section = [], False
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("["):
                section = line.startswith("[Output label]")
                continue
            parts = line.split()
            if section and len(parts) == 3:
                label = parts[2]
                name = label[label.index("-") + 1:label.index("+")]
                phones.append((name, int(parts[0]) * 1e-7, int(parts[1]) * 1e-7))
    os.remove(trace)
    return phones


def jtalk_truth(phones, offset=0.0, devoiced=None):
    """Transcript and phone times of open_jtalk's phones moved by offset: pauses split words
    (a pause inside the sentence is "_"); a phone of two phonemes (ky) gives each half its span.
    The indexes of devoiced vowels among the phonemes go to the list devoiced."""
    words, times, current = [], [], ""
    for i, (name, start, end) in enumerate(phones):
        if name in ("sil", "pau"):
            if current:
                words.append(current)
                current = ""
            if name == "pau" and words and words[-1] != "_":
                words.append("_")
            continue
        q = name.lower() if name in "AIUEO" else JTALK_PHONES.get(name, name)
        if q == "h" and i + 1 < len(phones) and phones[i + 1][0] in ("i", "I"):
            q = "c"  # the h of hi
        if q == "N" and i + 1 < len(phones) and phones[i + 1][0] in ("m", "b", "p", "my", "by", "py"):
            q = "M"
        if not all(c in QJP for c in q):
            return None, None
        if devoiced is not None and name in "AIUEO":
            devoiced.append(len(times))
        step = (end - start) / len(q)
        for k in range(len(q)):
            times.append("%.4f:%.4f" % (offset + start + k * step, offset + start + (k + 1) * step))
        current += q
    if current:
        words.append(current)
    while words and words[-1] == "_":
        words.pop()
    return " ".join(words), " ".join(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    speechdata.add_common_arguments(ap, synthetic=5000)
    ap.add_argument("--jtalk", type=int, default=2400, help="open_jtalk training utterances")
    ap.add_argument("--test", type=int, default=150)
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

    # open_jtalk's voices with phone times; the words run on without spaces, as text does.
    jrng = random.Random(a.seed + 500)
    jjobs = [(i, "".join(jrng.choice(vocabulary) for _ in range(jrng.randint(3, 7))), JTALK_TRAIN[i % len(JTALK_TRAIN)],
              jrng.randrange(1 << 30)) for i in range(a.jtalk)]

    def synth_jtalk(job):
        i, text, voice, seed = job
        r = random.Random(seed)
        raw = os.path.join(a.out, "wav", "j%05d.raw.wav" % i)
        dst = os.path.join(a.out, "wav", "j%05d.wav" % i)
        if not os.path.exists(dst) or speechdata.read_labels(dst) is None:
            phones = jtalk(text, voice, raw, r)
            offset, _ = speechdata.vary(raw, dst, r, tempo=False)
            os.remove(raw)
            speechdata.write_labels(dst, *jtalk_truth(phones, offset))
        labelled = speechdata.read_labels(dst)
        return (dst,) + labelled if labelled else None

    jrows = speechdata.parallel(jjobs, synth_jtalk, a.threads)
    print("open_jtalk: %d of %d utterances" % (sum(1 for r in jrows if r), len(jjobs)))
    speechdata.write_list(os.path.join(a.out, "train.tsv"), rows + jrows)

    # Held-out test speech: Takumi on sentences of its own, only resampled.
    trng = random.Random(a.seed + 1000)
    tests = ["".join(trng.choice(vocabulary) for _ in range(trng.randint(3, 7))) for _ in range(a.test)]

    def test(i):
        raw = os.path.join(a.out, "wav", "t-takumi-%04d.raw.wav" % i)
        dst = os.path.join(a.out, "wav", "t-takumi-%04d.wav" % i)
        phones = jtalk(tests[i], JTALK_TEST, raw)
        speechdata.run(["sox", "-q", raw, "-b", "16", dst, "rate", "-h", str(speechdata.RATE), "dither"])
        os.remove(raw)
        devoiced = []
        transcript, times = jtalk_truth(phones, devoiced=devoiced)
        return ((dst, transcript, times), (dst, " ".join(map(str, devoiced)))) if transcript else (None, None)

    results = speechdata.parallel(range(a.test), test, a.threads)
    test_rows = [r for r, _ in results]
    speechdata.write_list(os.path.join(a.out, "test-takumi.tsv"), test_rows)
    # The devoiced vowels of the test speech, by phoneme index, for figures of their own.
    speechdata.write_list(os.path.join(a.out, "test-takumi.devoiced"), [d for _, d in results])
    print("test takumi: %d utterances" % sum(1 for r in test_rows if r))


if __name__ == "__main__":
    main()
