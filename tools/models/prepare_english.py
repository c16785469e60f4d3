#!/usr/bin/env python3
"""Makes the English (EN_QEP4) training and test lists for kelo-train.

Pronunciations: those of the shipped dictionary (data/Vamlo-Dictionary.txt),
which the engine aligns with; a word it lacks falls back to the speechocean762
lexicon (ARPAbet with stress) mapped to EN_QEP4 by the dictionary builder's
own code (tools/dictionaries).

Training speech: synthetic sentences (the corpus prompts and random word
sequences from the lexicon) from espeak-ng's English voices and variants and
flite's awb and kal16, varied in speed, pitch, gain, band and noise and padded
with silence; and the real speechocean762 recordings of the speakers without human
scores (those of scores-sample.json, on whom the grading figures are reported, are kept
out unless --keep-scored). flite's utterances carry
its phone times (moved by the padding and the tempo change), from which the
trainer starts its models.

Test speech: flite's slt and rms voices, speakers that no training voice
shares, each with its own phone times (test-slt.tsv, test-rms.tsv).
"""

import argparse
import json
import os
import random
import sys

import speechdata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dictionaries"))
import make_english  # noqa: E402  (the dictionary builder's ARPAbet -> EN_QEP4 mapping)

PHONEMES = "iIE{AOuUV@3ReoYWybdfghjklmnprcstvwzDNTSZCJ"

ESPEAK_VOICES = ["en-us", "en", "en-gb-x-rp", "en-gb-scotland", "en-029", "en-us-nyc", "en-gb-x-gbclan",
                 "en-gb-x-gbcwmd"]
ESPEAK_VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m7", "+f1", "+f2", "+f3", "+f4", "+f5", "+klatt",
                   "+klatt3", "+steph", "+linda", "+john", "+robert", "+Annie", "+david"]
FLITE_TRAIN = ["awb", "kal16"]
FLITE_TEST = ["slt", "rms"]
DICTIONARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Vamlo-Dictionary.txt")
# flite's phones as ARPAbet (flite writes no stress: its ax is AH0, ah AH1, er ER1).
FLITE_PHONES = {"ax": "AH0", "ah": "AH1", "er": "ER1"}
PHONE_MAP = make_english.load_phone_map()
ONSETS = make_english.load_onsets()


def map_arpabet(phones):
    """EN_QEP4 phonemes of ARPAbet phones, syllabified and mapped as the dictionary does."""
    syllables = make_english.to_qep4(make_english.syllabify(phones, ONSETS), PHONE_MAP)
    return "".join(text for text, _ in syllables) if syllables else None


def read_lexicon(path):
    lex = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            q = map_arpabet(parts[1:])
            if q and q not in lex.setdefault(parts[0].upper(), []):
                lex[parts[0].upper()].append(q)
    return lex


def read_dictionary(path):
    """word -> its pronunciations (phoneme strings) in the shipped QDICT file: a line
    "NAME<TAB>count text" and one "<TAB> text" line for every further pronunciation, the
    phonemes being the last field of a text."""
    words, name = {}, None
    with open(path, encoding="latin-1") as f:
        next(f)  # the QDICT header
        for line in f:
            head, _, text = line.rstrip("\r\n").partition("\t")
            if head:
                name = head
                text = text.partition(" ")[2]
            fields = text.split()
            if name and fields and fields[-1] not in words.get(name, []):
                words.setdefault(name, []).append(fields[-1])
    return words


def transcript(words, lex, dictionary=None):
    out = []
    for w in words:
        key = w.upper().strip(".,?!")
        prons = (dictionary or {}).get(key) or lex.get(key)
        if not prons:
            return None
        out.append("/".join(prons))
    return " ".join(out)


def flite_truth(phones, start=0.0):
    """Transcript and phone times from flite's phone end times (the first phone starting at
    start); internal pauses are "_"."""
    words, times, current = [], [], []
    for name, end in phones:
        if name == "pau":
            if current:
                words.append(map_arpabet(current))
                current = []
            if words and words[-1] != "_":
                words.append("_")
        else:
            arpabet = FLITE_PHONES.get(name, name.upper())
            if make_english.map_phone(arpabet, PHONE_MAP) is None:
                return None, None
            current.append(arpabet)
            times.append("%.3f:%.3f" % (start, end))
        start = end
    if current:
        words.append(map_arpabet(current))
    while words and words[-1] == "_":
        words.pop()
    return " ".join(words), " ".join(times)


VOWELS = set("iIE{AOuUV@3ReoYWy")
# Phonemes that a synthesiser's phone may stand for in the dictionary's pronunciation: its er
# for a stressed or unstressed r-coloured vowel, its r for a post-vocalic r, and any vowel for
# another (reduced or full) vowel. Consonants must agree.
def _fits(flite_phone, dictionary_phone):
    if flite_phone == dictionary_phone:
        return True
    if {flite_phone, dictionary_phone} <= {"r", "c"}:
        return True
    return flite_phone in VOWELS and dictionary_phone in VOWELS


def dictionary_truth(prons, phones, start):
    """Transcript in the dictionary's own phonemes and their times from flite's phones: each word
    gets the pronunciation of the dictionary (prons: its alternatives) that flite's phones fit one
    to one (see _fits), fewest vowel changes first; a pause of flite's between two words becomes
    "_". (None, None) when the phones fit no pronunciation sequence one to one."""
    spans, pause_after = [], set()
    for name, end in phones:
        if name == "pau":
            pause_after.add(len(spans))
        else:
            arpabet = FLITE_PHONES.get(name, name.upper())
            spans.append((make_english.map_phone(arpabet, PHONE_MAP), start, end))
        start = end
    # best[j]: (vowel changes, chosen pronunciations) of the words so far over spans[:j].
    best = {0: (0, [])}
    for alternatives in prons:
        nxt = {}
        for j, (cost, chosen) in best.items():
            for pron in alternatives:
                seg = spans[j:j + len(pron)]
                if len(seg) != len(pron) or not all(f and _fits(f, d) for (f, _, _), d in zip(seg, pron)):
                    continue
                c = cost + sum(f != d for (f, _, _), d in zip(seg, pron))
                k = j + len(pron)
                if k not in nxt or c < nxt[k][0]:
                    nxt[k] = (c, chosen + [pron])
        best = nxt
    if len(spans) not in best:
        return None, None
    out, times, at = [], [], 0
    for pron in best[len(spans)][1]:
        if at in pause_after and out:
            out.append("_")
        out.append(pron)
        times += ["%.3f:%.3f" % (b, e) for _, b, e in spans[at:at + len(pron)]]
        at += len(pron)
    return " ".join(out), " ".join(times)


def read_flite_phones(wav):
    """(offset, [(phone, end)]) stored beside a flite recording, or None."""
    if not os.path.exists(wav + ".phones"):
        return None
    with open(wav + ".phones", encoding="utf-8") as f:
        head, _, items = f.read().strip().partition(" ")
    phones = []
    for item in items.split():
        name, _, end = item.rpartition(":")
        phones.append((name, float(end)))
    return float(head), phones


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    speechdata.add_common_arguments(ap, synthetic=6000)
    ap.add_argument("--data", default="/work/shared/data/speechocean762-train")
    ap.add_argument("--test", type=int, default=150)
    ap.add_argument("--real", type=int, default=2500, help="speechocean762 utterances to use")
    ap.add_argument("--flite-labels", choices=["dictionary", "flite"], default="flite",
                    help="transcribe flite's training speech in its own phones (split into words at its "
                         "pauses) or in the dictionary's phonemes, timed where flite's phones fit them one "
                         "to one (measured, not better: data/ORNU-models.md)")
    ap.add_argument("--keep-scored", action="store_true",
                    help="also train on the speakers whose human scores the figures are reported on")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(os.path.join(a.out, "wav"), exist_ok=True)
    lex = read_lexicon(os.path.join(a.data, "lexicon.txt"))
    dictionary = read_dictionary(DICTIONARY)
    missing = sorted({w for w in lex if w not in dictionary})
    print("dictionary: %d words; %d lexicon words not in it keep the lexicon's pronunciation" %
          (len(dictionary), len(missing)))
    prompts = []
    with open(os.path.join(a.data, "text"), encoding="utf-8") as f:
        for line in f:
            utt, _, text = line.strip().partition("\t" if "\t" in line else " ")
            prompts.append((utt, text.split()))
    known = sorted(w for w in lex if w.isalpha())

    def random_sentence(r):
        return [r.choice(known) for _ in range(r.randint(4, 10))]

    # Synthetic training jobs.
    unique_prompts = sorted({" ".join(w) for _, w in prompts})
    jobs = []
    for i in range(a.synthetic):
        words = unique_prompts[i % len(unique_prompts)].split() if i % 2 == 0 else random_sentence(rng)
        if rng.random() < 0.75:
            engine = ("espeak", rng.choice(ESPEAK_VOICES) + rng.choice(ESPEAK_VARIANTS))
        else:
            engine = ("flite", rng.choice(FLITE_TRAIN))
        jobs.append((i, words, engine, rng.randrange(1 << 30)))

    def synth(job):
        i, words, (kind, voice), seed = job
        r = random.Random(seed)
        text = transcript(words, lex, dictionary)
        if text is None:
            return None
        raw = os.path.join(a.out, "wav", "s%05d.raw.wav" % i)
        dst = os.path.join(a.out, "wav", "s%05d.wav" % i)
        if not os.path.exists(dst):
            sentence = " ".join(w.lower() for w in words)
            if kind == "espeak":
                speechdata.espeak(sentence, voice, raw, r)
                speechdata.vary(raw, dst, r, tempo=False)
            else:
                # flite's transcript and phone times, as moved by vary()
                phones = speechdata.flite(sentence, voice, raw, durations=True)
                offset, factor = speechdata.vary(raw, dst, r, tempo=True)
                moved = [(p, offset + end * factor) for p, end in phones]
                speechdata.write_labels(dst, *flite_truth(moved, offset))
                # flite's own phones too, so that the labels can be made again without synthesis
                with open(dst + ".phones", "w", encoding="utf-8") as f:
                    f.write("%.4f %s\n" % (offset, " ".join("%s:%.4f" % pe for pe in moved)))
            os.remove(raw)
        stored = read_flite_phones(dst) if a.flite_labels == "dictionary" else None
        if stored:
            words_prons = [p.split("/") for p in text.split()]
            labelled = dictionary_truth(words_prons, stored[1], stored[0])
            return (dst,) + labelled if labelled[0] else (dst, text)
        labelled = speechdata.read_labels(dst)
        if labelled:
            return (dst,) + labelled
        return (dst, text)

    rows = speechdata.parallel(jobs, synth, a.threads)
    print("synthetic: %d of %d utterances" % (sum(1 for r in rows if r), len(jobs)))

    # Real speech, resampled.
    def real(item):
        utt, words = item
        text = transcript(words, lex, dictionary)
        src = os.path.join(a.data, "audio", utt + ".ogg")
        dst = os.path.join(a.out, "wav", "r" + utt + ".wav")
        if text is None or not os.path.exists(src):
            return None
        if not os.path.exists(dst):
            speechdata.run(["sox", "-q", src, "-b", "16", "-c", "1", dst, "rate", "-h", str(speechdata.RATE),
                            "dither"])
        return (dst, text)

    # The speakers with human scores are the ones the grading figures are reported on: kept out.
    if not a.keep_scored:
        with open(os.path.join(a.data, "scores-sample.json"), encoding="utf-8") as f:
            scored_utts = set(json.load(f))
        with open(os.path.join(a.data, "utt2spk"), encoding="utf-8") as f:
            speaker = dict(line.split() for line in f if line.strip())
        scored = {speaker[u] for u in scored_utts if u in speaker}
        prompts = [(u, w) for u, w in prompts if speaker.get(u) not in scored]
        print("real: %d speakers with human scores kept out" % len(scored))
    real_rows = speechdata.parallel(prompts[:a.real], real, a.threads)
    print("real: %d of %d utterances" % (sum(1 for r in real_rows if r), len(prompts[:a.real])))
    speechdata.write_list(os.path.join(a.out, "train.tsv"), rows + real_rows)
    speechdata.write_list(os.path.join(a.out, "real.tsv"), real_rows)

    # Held-out test speech: every test voice on the same sentences of their own.
    test_rng = random.Random(a.seed + 1000)
    test_sentences = [random_sentence(test_rng) if i % 2 else
                      unique_prompts[test_rng.randrange(len(unique_prompts))].split() for i in range(a.test)]
    for voice in FLITE_TEST:
        def test(i):
            raw = os.path.join(a.out, "wav", "t-%s-%04d.raw.wav" % (voice, i))
            dst = os.path.join(a.out, "wav", "t-%s-%04d.wav" % (voice, i))
            phones = speechdata.flite(" ".join(w.lower() for w in test_sentences[i]), voice, raw, durations=True)
            speechdata.run(["sox", "-q", raw, "-b", "16", dst, "rate", "-h", str(speechdata.RATE), "dither"])
            os.remove(raw)
            text, times = flite_truth(phones)
            return (dst, text, times) if text else None

        test_rows = speechdata.parallel(range(a.test), test, a.threads)
        speechdata.write_list(os.path.join(a.out, "test-%s.tsv" % voice), test_rows)
        print("test %s: %d utterances" % (voice, sum(1 for r in test_rows if r)))


if __name__ == "__main__":
    main()
