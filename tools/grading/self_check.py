#!/usr/bin/env python3
"""The mispronunciation self-check of kelo-eval grade: pairs of recordings that differ in one known
error, both graded against the same teacher, and whether the altered word and the sentence grade
lower than the right version. Also the graded validity sets: held-out synthetic voices against
another voice, and sentences with 0 to 3 phonemes replaced.

  self_check.py --eval BUILD/bin/kelo-eval --data DATA --corpus SPEECHOCEAN --work DIR [--count N]
                [--ja-level-choice]

Kinds of error (English texts: speechocean762 prompts):
- word: a wrong word in the text (the teacher says the changed text, the learner the original);
  learners are the corpus's own recording and flite slt;
- vowel / consonant: espeak-ng phoneme input with the stressed vowel, or the first consonant, of one
  word replaced; the learner voice en-us+m3;
- minimal pair: flite slt and rms say one word as its minimal-pair partner (bit for beat);
- tone: Mandarin, espeak-ng's pinyin voice with one tone digit changed, and with the sentence's last
  third tone said as a falling one;
- similar sound (Japanese): a katakana word of the QJP dictionary with one syllable said as its
  f/h, z/Z, n/N or X/Y neighbour (espeak-ng ja +m2 and +f1, voices kept out of the Japanese tables;
  teacher ja). With --ja-level-choice only these pairs, other words, said by the voices the Japanese
  t0 levels are chosen on (synthetic_lists.JA_MORE_VARIANTS: voices of no table and no self-check
  figure).
Prints Markdown tables: per kind the pairs, the share ordered right (altered word, sentence
pronunciation, overall) and the median gap (right minus wrong); for the replaced first consonant
each English sub-grade of that phoneme, right against replaced.
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic_lists  # noqa: E402  (the Japanese dictionary's katakana words)
from fit_formant_cells import VOWELS as ENGLISH_VOWELS  # noqa: E402  (the English grading alphabet's vowels)

VOWELS = ["i@", "e@", "A@", "O@", "U@", "aI", "aU", "eI", "OI", "oU", "i:", "u:", "A:", "O:", "3:",
          "I", "E", "a", "V", "0", "U", "@"]
VOWEL_SWAP = {"i:": "A:", "I": "u:", "E": "i:", "a": "i:", "A:": "i:", "V": "i:", "0": "i:", "O:": "i:",
              "U": "A:", "u:": "a", "3:": "a", "eI": "A:", "aI": "u:", "OI": "i:", "oU": "i:", "aU": "i:",
              "i@": "A:", "e@": "u:", "A@": "i:", "O@": "i:", "U@": "a", "@": "i:"}
# Each stressed vowel said as its neighbour, as in the minimal pairs (bit for beat, bad for bed, cut for cat,
# fool for full, coat for cot, hole for hall, bud for bird); VOWEL_SWAP above takes a far vowel instead.
NEIGHBOUR_SWAP = {"i:": "I", "I": "i:", "E": "a", "a": "V", "V": "a", "U": "u:", "u:": "U", "0": "oU", "A:": "oU",
                  "O:": "oU", "oU": "O:", "3:": "V", "eI": "E", "aI": "A:", "aU": "A:", "OI": "O:", "i@": "I",
                  "e@": "E", "A@": "A:", "O@": "oU", "U@": "u:", "@": "V"}
CONSONANT_SWAP = {"p": "t", "t": "k", "k": "t", "b": "d", "d": "g", "g": "d", "m": "n", "n": "m",
                  "f": "s", "s": "f", "l": "r", "r": "l", "z": "v", "v": "z", "w": "j", "h": "s"}
# Minimal pairs: flite says each pair's words with the same phonemes but the stressed vowel.
MINIMAL_PAIRS = [("beat", "bit"), ("seat", "sit"), ("feel", "fill"), ("sheep", "ship"), ("leave", "live"),
                 ("heat", "hit"), ("peach", "pitch"), ("week", "wick"), ("bed", "bad"), ("pen", "pan"),
                 ("men", "man"), ("cat", "cut"), ("hat", "hut"), ("bag", "bug"), ("cap", "cup"),
                 ("full", "fool"), ("pull", "pool"), ("look", "luke"), ("cot", "coat"), ("not", "note"),
                 ("hall", "hole"), ("saw", "so"), ("bird", "bud"), ("fun", "fan")]
# The word after the changed one starts with a vowel or f: before "today" a final t or d merges with the
# t and is given no frames of its own in either version, and whether it is depends on the vowel before.
MINIMAL_CARRIERS = ["I said {} again", "Please say {} for me", "The word is {} in English"]
# Mandarin sentences in traditional characters with pinyin, and the syllable whose tone changes.
MANDARIN = [("今天天氣很好", "jin1 tian1 tian1 qi4 hen3 hao3", 3, "qi2"),
            ("我想喝茶", "wo3 xiang3 he1 cha2", 3, "cha4"),
            ("他是老師", "ta1 shi4 lao3 shi1", 1, "shi1"),
            ("我們去學校", "wo3 men5 qu4 xue2 xiao4", 2, "qu1"),
            ("請你再說一次", "qing3 ni3 zai4 shuo1 yi2 ci4", 3, "shuo3"),
            ("這本書很有意思", "zhe4 ben3 shu1 hen3 you3 yi4 si5", 2, "shu4"),
            ("中國人喜歡吃飯", "zhong1 guo2 ren2 xi3 huan1 chi1 fan4", 6, "fan1"),
            ("我的朋友住在上海", "wo3 de5 peng2 you5 zhu4 zai4 shang4 hai3", 4, "zhu1"),
            ("明天我們要上班", "ming2 tian1 wo3 men5 yao4 shang4 ban1", 5, "shang2"),
            ("商店六點關門", "shang1 dian4 liu4 dian3 guan1 men2", 2, "liu2"),
            ("她喜歡唱歌", "ta1 xi3 huan1 chang4 ge1", 3, "chang1"),
            ("我們一起看電影", "wo3 men5 yi4 qi3 kan4 dian4 ying3", 4, "kan1")]
# Similar sounds of Mandarin: an initial or a final swapped for its near neighbour.
INITIAL_SWAP = [("zh", "z"), ("ch", "c"), ("sh", "s"), ("z", "zh"), ("c", "ch"), ("s", "sh"), ("n", "l"),
                ("l", "n")]
FINAL_SWAP = [("ang", "an"), ("eng", "en"), ("ing", "in"), ("an", "ang"), ("en", "eng"), ("in", "ing")]
# Japanese learner voices: espeak-ng variants none of whose speech derived the Japanese tables
# (synthetic_lists.JA_VARIANTS and JA_MORE_VARIANTS are), so that no figure is reported on a voice a
# table was fitted on.
JA_LEARNERS = [v for v in ("+m2", "+f1")
               if v not in synthetic_lists.JA_VARIANTS + synthetic_lists.JA_MORE_VARIANTS]
# Similar sounds of Japanese (the similar-phoneme table's f/h, z/Z, n/N and X/Y): a katakana syllable of
# a dictionary word said with its neighbour; words per kind.
JA_SWAPS = [("f/h", [("ハ", "ファ"), ("ヘ", "フェ"), ("ホ", "フォ")]),
            ("z/Z", [("ザ", "ジャ"), ("ズ", "ジュ"), ("ゾ", "ジョ")]),
            ("n/N", [("ナ", "ンア"), ("ニ", "ンイ"), ("ヌ", "ンウ"), ("ネ", "ンエ"), ("ノ", "ンオ")]),
            ("X/Y", [("ツ", "チュ")])]
# The Japanese validity sets (right words) keep the words of these kinds, the basis their figures
# were reported on before X/Y joined.
JA_VALIDITY_KINDS = ("fh", "zZ", "nN")
JA_WORDS = 15


def swap_initial(syllable):
    for a, b in INITIAL_SWAP:
        if syllable.startswith(a):
            return b + syllable[len(a):]
    return None


def swap_final(syllable):
    body, tone = syllable[:-1], syllable[-1]
    for a, b in FINAL_SWAP:
        if body.endswith(a):
            return body[:-len(a)] + b + tone
    return None


def run(command, **kw):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def espeak(voice, text, path):
    if not os.path.exists(path):
        run(["espeak-ng", "-v", voice, "-s", "140", "-w", path, text])
    return path


def flite(voice, text, path):
    if not os.path.exists(path):
        run(["flite", "-voice", voice, "-t", text, "-o", path])
    return path


def espeak_phonemes(text):
    out = subprocess.run(["espeak-ng", "-q", "-x", "-v", "en-us", text], check=True, capture_output=True,
                         text=True).stdout
    return out.split()


def swap_vowel(word, table=VOWEL_SWAP):
    for mark in ("'", ","):
        at = word.find(mark)
        if at < 0:
            continue
        rest = word[at + 1:]
        for v in VOWELS:
            if rest.startswith(v):
                return word[:at + 1] + table[v] + rest[len(v):]
    return None


def swap_consonant(word):
    body = word.lstrip("',")
    if body and body[0] in CONSONANT_SWAP and not any(body.startswith(v) for v in VOWELS):
        return word[:len(word) - len(body)] + CONSONANT_SWAP[body[0]] + body[1:]
    return None


def corpus_texts(corpus, count):
    texts = []
    with open(os.path.join(corpus, "text"), encoding="utf-8") as f:
        for line in f:
            uid, _, text = line.rstrip("\r\n").partition("\t")
            if uid.isdigit() and "_" not in text:
                texts.append((uid, text.lower()))
    # Every 5th prompt, for more speakers than the first ones.
    return texts[::5][:count]


def build(args):
    items = []  # (id, learner, teacher, language, text)
    prosody = []  # (kind, right id, changed id): the sentence timing grade should fall
    pairs = []  # (kind, right id, wrong id, altered word index)
    work = args.work
    os.makedirs(os.path.join(work, "wav"), exist_ok=True)
    wav = lambda name: os.path.join(work, "wav", name + ".wav")
    texts = corpus_texts(args.corpus, args.count)
    pool = [w for _, t in texts for w in t.split() if len(w) > 3]
    for n, (uid, text) in enumerate(texts):
        words = text.split()
        if len(words) < 2:
            continue
        # Wrong word: the longest word swapped for a pool word of another text.
        k = max(range(len(words)), key=lambda i: len(words[i]))
        other = next((w for w in pool[n * 7 % len(pool):] + pool if w != words[k]), None)
        changed = " ".join(words[:k] + [other] + words[k + 1:])
        teacher_right = espeak("en-us", text, wav(f"t-{uid}"))
        teacher_wrong = espeak("en-us", changed, wav(f"tw-{uid}"))
        real = wav(f"real-{uid}")
        if not os.path.exists(real):
            run(["sox", os.path.join(args.corpus, "audio", uid + ".ogg"), "-b", "16", "-e", "signed-integer", real])
        slt = flite("slt", text, wav(f"slt-{uid}"))
        for name, learner in (("real", real), ("slt", slt)):
            items.append((f"word-{name}-{uid}-right", learner, teacher_right, "en", text))
            items.append((f"word-{name}-{uid}-wrong", learner, teacher_wrong, "en", changed))
            pairs.append((f"word ({'speechocean762 learner' if name == 'real' else 'flite slt'})",
                          f"word-{name}-{uid}-right", f"word-{name}-{uid}-wrong", k))
        # Held-out voices against the espeak-ng teacher (should grade high).
        items.append((f"heldout-slt-{uid}", slt, teacher_right, "en", text))
        rms = flite("rms", text, wav(f"rms-{uid}"))
        items.append((f"heldout-rms-{uid}", rms, teacher_right, "en", text))
        # Phoneme input: one vowel or consonant replaced, and 0 to 3 vowels replaced.
        ph = espeak_phonemes(text)
        if len(ph) != len(words):
            continue
        right = espeak("en-us+m3", "[[" + " ".join(ph) + "]]", wav(f"ph-{uid}"))
        items.append((f"ph-{uid}-0", right, teacher_right, "en", text))
        # Changed speech: the same recording slowed down or sped up (sox tempo keeps the pitch; -R
        # makes its dither repeatable, so two runs grade the same speech).
        for factor in ("0.7", "1.5"):
            changed_path = wav(f"tempo{factor}-{uid}")
            if not os.path.exists(changed_path):
                run(["sox", "-R", right, changed_path, "tempo", factor])
            items.append((f"tempo{factor}-{uid}", changed_path, teacher_right, "en", text))
            prosody.append((f"tempo x{factor} (sox)", f"ph-{uid}-0", f"tempo{factor}-{uid}"))
        for kind, name, swap in (("vowel", "vowel phoneme replaced", swap_vowel),
                                 ("neighbour", "vowel said as its neighbour",
                                  lambda word: swap_vowel(word, NEIGHBOUR_SWAP)),
                                 ("consonant", "consonant phoneme replaced", swap_consonant)):
            for i in reversed(range(len(ph))):
                changed_word = swap(ph[i])
                if changed_word:
                    wrong = espeak("en-us+m3", "[[" + " ".join(ph[:i] + [changed_word] + ph[i + 1:]) + "]]",
                                   wav(f"{kind}-{uid}"))
                    items.append((f"{kind}-{uid}", wrong, teacher_right, "en", text))
                    pairs.append((f"{name} (espeak-ng +m3)", f"ph-{uid}-0", f"{kind}-{uid}", i))
                    break
        replaced = list(ph)
        done = 0
        for i in reversed(range(len(ph))):
            if done == 3:
                break
            changed_word = swap_vowel(ph[i])
            if changed_word:
                replaced[i] = changed_word
                done += 1
                learner = espeak("en-us+m3", "[[" + " ".join(replaced) + "]]", wav(f"ph-{uid}-{done}"))
                items.append((f"ph-{uid}-{done}", learner, teacher_right, "en", text))
    for n, (word, partner) in enumerate(MINIMAL_PAIRS):
        carrier = MINIMAL_CARRIERS[n % len(MINIMAL_CARRIERS)]
        text = carrier.format(word)
        index = carrier.split().index("{}")
        # Speech is named by what is said, so that a change of carrier or partner is synthesised anew.
        said = lambda words: "_".join(words.split())
        teacher = espeak("en-us", text, wav(f"mp-t-{said(text)}"))
        for voice in ("slt", "rms"):
            right = flite(voice, text, wav(f"mp-{voice}-{said(text)}"))
            wrong = flite(voice, carrier.format(partner), wav(f"mp-{voice}-{said(carrier.format(partner))}"))
            items.append((f"mp-{voice}-{word}-right", right, teacher, "en", text))
            items.append((f"mp-{voice}-{word}-wrong", wrong, teacher, "en", text))
            pairs.append((f"minimal pair (flite {voice})", f"mp-{voice}-{word}-right", f"mp-{voice}-{word}-wrong",
                          index))
    for n, (characters, pinyin, syllable, wrong_syllable) in enumerate(MANDARIN):
        syllables = pinyin.split()
        changed = " ".join(syllables[:syllable] + [wrong_syllable] + syllables[syllable + 1:])
        teacher = espeak("cmn-latn-pinyin", pinyin, wav(f"cmn-t-{n}"))
        right = espeak("cmn-latn-pinyin+m3", pinyin, wav(f"cmn-r-{n}"))
        wrong = espeak("cmn-latn-pinyin+m3", changed, wav(f"cmn-w-{n}"))
        items.append((f"cmn-{n}-right", right, teacher, "cmn", characters))
        items.append((f"cmn-{n}-wrong", wrong, teacher, "cmn", characters))
        pairs.append(("tone digit changed (Mandarin, espeak-ng pinyin +m3)", f"cmn-{n}-right", f"cmn-{n}-wrong",
                      syllable))
        # The last third tone of the sentence said as a falling tone.
        thirds = [i for i, s in enumerate(syllables) if s.endswith("3")]
        if thirds:
            i = thirds[-1]
            text = " ".join(syllables[:i] + [syllables[i][:-1] + "4"] + syllables[i + 1:])
            falling = espeak("cmn-latn-pinyin+m3", text, wav(f"cmn-w3-{n}"))
            items.append((f"cmn-{n}-third", falling, teacher, "cmn", characters))
            pairs.append(("third tone said falling (Mandarin, espeak-ng pinyin +m3)", f"cmn-{n}-right",
                          f"cmn-{n}-third", i))
        for kind, swap in (("initial", swap_initial), ("final", swap_final)):
            for i in reversed(range(len(syllables))):
                changed_syllable = swap(syllables[i])
                if changed_syllable:
                    text = " ".join(syllables[:i] + [changed_syllable] + syllables[i + 1:])
                    similar = espeak("cmn-latn-pinyin+m3", text, wav(f"cmn-{kind}-{n}"))
                    items.append((f"cmn-{kind}-{n}", similar, teacher, "cmn", characters))
                    pairs.append((f"similar {kind} (Mandarin, espeak-ng pinyin +m3)", f"cmn-{n}-right",
                                  f"cmn-{kind}-{n}", i))
                    break
    japanese_items, japanese_pairs = build_japanese(args, JA_LEARNERS, False)
    items += japanese_items
    pairs += japanese_pairs
    return items, pairs, prosody


def build_japanese(args, voices, between):
    """The Japanese similar-sound pairs said by `voices` (items and pairs as in build); between picks
    the dictionary words halfway between the self-check's own, for the level-choice set."""
    items, pairs = [], []
    wav = lambda name: os.path.join(args.work, "wav", name + ".wav")
    os.makedirs(os.path.join(args.work, "wav"), exist_ok=True)
    vocabulary = synthetic_lists.katakana_words()
    for kind, swaps in JA_SWAPS:
        chosen = []
        for word in vocabulary:
            for a, b in swaps:
                at = word.find(a, 1)  # not the word's first syllable
                if at > 0:
                    chosen.append((word, word[:at] + b + word[at + len(a):]))
                    break
        step = max(1, len(chosen) // JA_WORDS)
        for n, (word, changed) in enumerate(chosen[step // 2 if between else 0::step][:JA_WORDS]):
            teacher = espeak("ja", word, wav(f"ja{'b' if between else ''}-{kind.replace('/', '')}-{n}-t"))
            for voice in voices:
                ident = f"ja{'b' if between else ''}{voice}-{kind.replace('/', '')}-{n}"
                right = espeak("ja" + voice, word, wav(f"{ident}-r"))
                wrong = espeak("ja" + voice, changed, wav(f"{ident}-w"))
                items.append((f"{ident}-right", right, teacher, "ja", word))
                items.append((f"{ident}-wrong", wrong, teacher, "ja", word))
                # The analysis makes every kana of the text a word of its own: the changed one is the
                # first that differs.
                at = next(i for i in range(len(word)) if word[i] != changed[i])
                pairs.append((f"similar sound {kind} (Japanese, espeak-ng {voice})", f"{ident}-right",
                               f"{ident}-wrong", at))
    return items, pairs


def grade(eval_path, data, work, items):
    """Grades the items (id, learner, reference, language, text) with kelo-eval grade; the folder of
    its TSV files."""
    list_path = os.path.join(work, "list.tsv")
    with open(list_path, "w", encoding="utf-8") as f:
        for item in items:
            f.write("\t".join(item) + "\n")
    out = os.path.join(work, "out")
    with open(os.path.join(work, "log.txt"), "w") as log:
        done = subprocess.run([eval_path, "grade", "--list", list_path, "--data", data, "--out", out],
                              stdout=log, stderr=subprocess.STDOUT)
    # Exit status 1: some items failed, each with its error row; anything else is the run's own failure.
    if done.returncode not in (0, 1):
        raise subprocess.CalledProcessError(done.returncode, done.args)
    return out


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


# The English sub-grades of a phoneme (phonemes.tsv columns) and what each is: the grade, then the
# parts it is made of (100 less the log-prob-ratio penalty, the state-weighted score cut at 100 and
# uncut), the formant score (100 less the formant penalty: in a vowel's grade, a diagnostic for
# N j l m n r w) and the energy contour.
SUBGRADES = [("grade", "grade"), ("logratio", "100 - log-prob-ratio penalty"), ("state", "state score (cut at 100)"),
             ("phoneme_score", "state score (uncut)"), ("learner_ratio_fraction", "improbable-frame fraction"),
             ("formant", "100 - formant penalty"), ("contour", "energy contour")]


def print_subgrades(out, pairs, sentences, kind, title, pick):
    """The altered phoneme of each pair of `kind` (`pick` chooses it among the altered word's phoneme
    rows) against the right one, sub-grade by sub-grade: which parts of the grade see the error."""
    words = defaultdict(list)
    for r in read_tsv(os.path.join(out, "phonemes.tsv")):
        words[(r["id"], int(r["word"]))].append(r)
    members = []
    for k, r, w, i in pairs:
        if k.startswith(kind) and r in sentences and w in sentences and words[(r, i)] and words[(w, i)]:
            a, b = pick(words[(r, i)]), pick(words[(w, i)])
            if a is not None and b is not None:
                members.append((a, b))
    if not members:
        return
    print(f"| {title} ({len(members)} pairs): sub-grade | right higher | equal | wrong higher | median right |"
          " median wrong |")
    print("|---|---|---|---|---|---|")
    for column, name in SUBGRADES:
        values = [(float(a[column]), float(b[column])) for a, b in members
                  if a.get(column, "") != "" and b.get(column, "") != ""]
        if not values:
            continue
        n = len(values)
        print(f"| {name} | {sum(a > b for a, b in values) / n:.0%} | {sum(a == b for a, b in values) / n:.0%} | "
              f"{sum(a < b for a, b in values) / n:.0%} | {statistics.median(a for a, _ in values):.3g} | "
              f"{statistics.median(b for _, b in values):.3g} |")
    print()


def first_vowel(rows):
    return next((r for r in rows if r["phoneme"] in ENGLISH_VOWELS), None)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--eval", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--corpus", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--count", type=int, default=60)
    p.add_argument("--ja-level-choice", action="store_true",
                   help="only the Japanese pairs, said by the voices the Japanese t0 levels are chosen on")
    a = p.parse_args()
    if a.ja_level_choice:
        items, pairs = build_japanese(a, synthetic_lists.JA_MORE_VARIANTS, True)
        prosody = []
    else:
        items, pairs, prosody = build(a)
    out = grade(a.eval, a.data, a.work, items)
    sentences = {r["id"]: r for r in read_tsv(os.path.join(out, "sentences.tsv")) if r["error"] == "0"}
    word_grades = defaultdict(lambda: defaultdict(list))
    for r in read_tsv(os.path.join(out, "phonemes.tsv")):
        word_grades[r["id"]][int(r["word"])].append(int(r["grade"]))
    word_pitch = {}
    for r in read_tsv(os.path.join(out, "words.tsv")):
        word_pitch[(r["id"], int(r["word"]))] = [int(x) for x in r["pitch"].split(",") if x]

    def word_of_syllable(uid, syllable):
        """The word holding the sentence's syllable, and the syllable within it."""
        w = 0
        while (uid, w) in word_pitch:
            count = len(word_pitch[(uid, w)])
            if syllable < count:
                return w, syllable
            syllable -= count
            w += 1
        return None, None

    def unit(uid, word, kind):
        if "Mandarin" in kind:
            # Mandarin pairs name a syllable: its tone grade, or the pronunciation of its word.
            word, syllable = word_of_syllable(uid, word)
            if word is None:
                return None
            if kind.startswith(("tone", "third tone")):
                value = word_pitch[(uid, word)][syllable]
                return value if value != -1000 else None
        grades = word_grades[uid].get(word)
        return statistics.fmean(grades) if grades else None

    print("| kind of error | pairs graded | altered word lower | median gap | sentence pronunciation lower |"
          " median gap | overall lower | median gap |")
    print("|---|---|---|---|---|---|---|---|")
    by_kind = defaultdict(list)
    for kind, right, wrong, word in pairs:
        by_kind[kind].append((right, wrong, word))
    for kind, members in by_kind.items():
        rows = [(r, w, i) for r, w, i in members if r in sentences and w in sentences]
        cells = []
        for measure in ("unit", "pronunciation", "overall"):
            gaps = []
            for r, w, i in rows:
                if measure == "unit":
                    a_, b_ = unit(r, i, kind), unit(w, i, kind)
                    if a_ is None or b_ is None:
                        continue
                else:
                    a_, b_ = float(sentences[r][measure]), float(sentences[w][measure])
                gaps.append(a_ - b_)
            if gaps:
                cells.append(f"{sum(g > 0 for g in gaps) / len(gaps):.0%} ({len(gaps)})")
                cells.append(f"{statistics.median(gaps):.1f}")
            else:
                cells += ["not graded", ""]
        print(f"| {kind} | {len(rows)} of {len(members)} | " + " | ".join(cells) + " |")

    print()
    print("| changed speech | pairs graded | timing lower | median gap | overall lower | median gap |")
    print("|---|---|---|---|---|---|")
    by_kind = defaultdict(list)
    for kind, right, changed in prosody:
        if right in sentences and changed in sentences:
            by_kind[kind].append((right, changed))
    for kind, members in by_kind.items():
        cells = []
        for measure in ("timing", "overall"):
            gaps = [float(sentences[r][measure]) - float(sentences[c][measure]) for r, c in members]
            cells += [f"{sum(g > 0 for g in gaps) / len(gaps):.0%}", f"{statistics.median(gaps):.1f}"]
        print(f"| {kind} | {len(members)} | " + " | ".join(cells) + " |")

    print()
    print_subgrades(out, pairs, sentences, "consonant", "replaced first consonant", lambda rows: rows[0])
    for voice in ("slt", "rms"):
        print_subgrades(out, pairs, sentences, f"minimal pair (flite {voice})", f"minimal pair vowel (flite {voice})",
                        first_vowel)

    # Right speech: the share of its phonemes the log-prob-ratio grader penalises, beside the grades.
    penalised = defaultdict(list)
    for r in read_tsv(os.path.join(out, "phonemes.tsv")):
        # The log-prob-ratio sub-grade (100 less the penalty; every language fills it).
        penalised[r["id"]].append(r["logratio"] != "" and float(r["logratio"]) < 100)
    print("| set | recordings graded | mean overall | mean pronunciation | mean timing | share overall >= 70 |"
          " phonemes with a log-prob-ratio penalty |")
    print("|---|---|---|---|---|---|---|")
    sets = [("flite slt against espeak-ng en-us", "heldout-slt-"), ("flite rms against espeak-ng en-us", "heldout-rms-"),
            ("speechocean762 learners against espeak-ng en-us", "word-real-")]
    sets += [(f"espeak-ng ja{v} against ja (right words)", f"ja{v}-") for v in JA_LEARNERS]
    sets += [(f"espeak-ng ja{v} against ja (right words, level choice)", f"jab{v}-")
             for v in synthetic_lists.JA_MORE_VARIANTS]
    for name, prefix in sets:
        ids = [i for i in sentences if i.startswith(prefix) and
               (prefix.startswith("heldout-") or i.endswith("-right")) and
               (not prefix.startswith("ja") or i.split("-")[1] in JA_VALIDITY_KINDS)]
        if ids:
            overall = [float(sentences[i]["overall"]) for i in ids]
            pron = [float(sentences[i]["pronunciation"]) for i in ids]
            timing = [float(sentences[i]["timing"]) for i in ids]
            flags = [f for i in ids for f in penalised[i]]
            print(f"| {name} | {len(ids)} | {statistics.fmean(overall):.1f} | {statistics.fmean(pron):.1f} | "
                  f"{statistics.fmean(timing):.1f} | "
                  f"{sum(o >= 70 for o in overall) / len(ids):.0%} | "
                  f"{sum(flags) / max(1, len(flags)):.1%} ({len(flags)}) |")
    print()
    print("| phonemes replaced (espeak-ng +m3, vowels) | recordings | mean sentence pronunciation | mean overall |"
          " lower than one fewer |")
    print("|---|---|---|---|---|")
    previous = {}
    for k in range(4):
        ids = {i.rsplit("-", 1)[0]: i for i in sentences if i.startswith("ph-") and i.endswith(f"-{k}")}
        if not ids:
            continue
        pron = [float(sentences[i]["pronunciation"]) for i in ids.values()]
        overall = [float(sentences[i]["overall"]) for i in ids.values()]
        lower = [float(sentences[i]["pronunciation"]) < float(sentences[previous[b]]["pronunciation"])
                 for b, i in ids.items() if b in previous]
        share = f"{sum(lower) / len(lower):.0%} ({len(lower)})" if lower else ""
        print(f"| {k} | {len(ids)} | {statistics.fmean(pron):.1f} | {statistics.fmean(overall):.1f} | {share} |")
        previous = ids
    failed = len(items) - len(sentences)
    print(f"\n{len(items)} recordings, {failed} not graded (error rows in {out}/sentences.tsv).")


if __name__ == "__main__":
    sys.exit(main())
