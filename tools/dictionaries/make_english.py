#!/usr/bin/env python3
"""Builds the English pronouncing dictionary (EN_QEP4) from CMUdict.

Reads the dictionary of the npm package cmu-pronouncing-dictionary (its
index.js), splits every pronunciation into syllables by the maximum-onset
rule (english_onsets.tsv), maps the phones with arpabet_qep4.tsv, writes an r
that follows the vowel of its syllable as "c", and writes the QDICT file.
With --festival, the syllable breaks are compared with the syllabified
cmudict-0.4.out of festlex-cmu and the agreement is reported.
"""

import json
import re
import sys

import qdict

VOWEL_BASES = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"}


def load_phone_map():
    return {row[0]: row[1] for row in qdict.read_table("arpabet_qep4.tsv")}


def load_onsets():
    return {tuple(row[0].split()) for row in qdict.read_table("english_onsets.tsv")}


def is_vowel(phone):
    return phone.rstrip("012") in VOWEL_BASES


def syllabify(phones, onsets):
    """Splits ARPAbet phones into syllables (lists of phones) by maximum onset.

    Consonants before the first vowel open the first syllable, those after the
    last vowel close the last; between two vowels the next syllable takes the
    longest legal onset and the rest closes the syllable before it.
    """
    vowels = [i for i, p in enumerate(phones) if is_vowel(p)]
    if not vowels:
        return [phones] if phones else []
    starts = [0]
    for prev, nxt in zip(vowels, vowels[1:]):
        cluster = phones[prev + 1:nxt]
        take = 0
        for n in range(len(cluster), 0, -1):
            onset = tuple(cluster[len(cluster) - n:])
            if (n == 1 and onset[0] != "NG") or onset in onsets:
                take = n
                break
        starts.append(nxt - take)
    starts.append(len(phones))
    return [phones[a:b] for a, b in zip(starts, starts[1:])]


def map_phone(phone, phone_map):
    if phone in phone_map:
        return phone_map[phone]
    return phone_map.get(phone.rstrip("012"))


def to_qep4(syllables, phone_map):
    """[(phonemes, stress)] in EN_QEP4, or None when a phone has no mapping."""
    out = []
    for syl in syllables:
        text, stress, seen_vowel = "", "0", False
        for phone in syl:
            q = map_phone(phone, phone_map)
            if q is None:
                return None
            if is_vowel(phone):
                seen_vowel = True
                stress = phone[-1] if phone[-1] in "012" else "0"
            elif q == "r" and seen_vowel:
                q = "c"  # the r that follows the vowel of its syllable
            text += q
        out.append((text, stress))
    return out


def read_cmudict(path):
    """(word, [phones]) in file order; variants 'word(2)' keep their suffix."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entries = json.loads(text[text.index("= {") + 2:text.rindex("}") + 1])
    return [(w, p.split("#")[0].split()) for w, p in entries.items()]  # "# ..." is a comment


FESTIVAL_ENTRY = re.compile(r'^\("((?:[^"\\]|\\.)*)" \S+ \((.*)\)\)$')
FESTIVAL_SYLLABLE = re.compile(r"\(\(([^()]*)\) [012]\)")


def read_festival(path):
    """word -> list of syllable-length tuples (one per pronunciation)."""
    result = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = FESTIVAL_ENTRY.match(line.strip())
            if not m:
                continue
            lengths = tuple(len(s.split()) for s in FESTIVAL_SYLLABLE.findall(m.group(2)))
            result.setdefault(m.group(1).lower(), []).append(lengths)
    return result


def build(cmu_path, out_path, festival_path=None):
    phone_map, onsets = load_phone_map(), load_onsets()
    counts = qdict.Counts("English (CMUdict -> EN_QEP4)")
    dictionary = qdict.Dictionary("EN_QEP4", counts)
    festival = read_festival(festival_path) if festival_path else None
    compared = agreed = 0
    for word, phones in read_cmudict(cmu_path):
        counts.source += 1
        base = re.sub(r"\(\d+\)$", "", word)
        syllables = syllabify(phones, onsets)
        if festival is not None and base in festival:
            ours = tuple(len(s) for s in syllables)
            same_shape = [f for f in festival[base] if sum(f) == len(phones) and len(f) == len(ours)]
            if same_shape:
                compared += 1
                agreed += ours in same_shape
        qep = to_qep4(syllables, phone_map)
        if qep is None:
            counts.leave_out("phone without a mapping")
            continue
        try:
            name = base.upper().encode("ascii")
        except UnicodeEncodeError:
            counts.leave_out("name outside ASCII")
            continue
        dictionary.add(name, qep)
    if festival is not None and compared:
        print(f"  syllable breaks agree with cmudict-0.4.out for {agreed} of {compared} comparable "
              f"entries ({100.0 * agreed / compared:.2f}%)", file=sys.stderr)
    return dictionary.write(out_path)


def main():
    qdict.run(__doc__, lambda cmudict, festival, out: build(cmudict, out, festival),
              [("cmudict", "index.js of cmu-pronouncing-dictionary", True),
               ("festival", "cmudict-0.4.out of festlex-cmu (cross-check only)", False)])


if __name__ == "__main__":
    main()
