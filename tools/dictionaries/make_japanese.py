#!/usr/bin/env python3
"""Builds the Japanese pronouncing dictionary (JP_QJP, Shift-JIS keys).

Reads naist-jdic.csv of mecab-naist-jdic-eucjp (EUC-JP; the surface form in
the first column, the katakana pronunciation in the thirteenth), maps each
pronunciation to QJP morae with kana_qjp.tsv, joins the morae into syllables
of one vowel each (ン and ッ close the syllable before them) and writes the
QDICT file with Shift-JIS (CP932) names. Readings of a surface form are
ordered by the entries' cost (most likely first). Every single kana (hiragana and katakana)
is a key of its own whose first reading is the kana's own sound, and a kanji
also gets the readings that words written with it and a kana ending show
(読み ヨミ: 読 ヨ), so that a text read character by character finds its
characters. Keys that CP932 cannot hold or that contain half-width katakana
are left out. japanese_extra.tsv adds the digit keys that the number speller
looks up and the long-vowel mark.
"""


import qdict

SMALL_TSU = "ッ"
MORAIC_NASAL = "ン"
LONG_VOWEL = "ー"
BILABIALS = "mbp"
VOWELS = "aeiou"


def to_katakana(text):
    """Hiragana of text turned into katakana; everything else as it is."""
    return "".join(chr(ord(c) + 0x60) if "\u3041" <= c <= "\u3096" else c for c in text)


class KanaMap:
    def __init__(self):
        self.table = {kana: qjp for kana, qjp in qdict.read_table("kana_qjp.tsv")}

    def morae(self, kana):
        """[(syllable, '0')] of a katakana text, or None when it is not all kana."""
        kana = to_katakana(kana)
        out, i = [], 0
        while i < len(kana):
            two = kana[i:i + 2]
            if len(two) == 2 and two in self.table:
                out.append(self.table[two])
                i += 2
                continue
            c = kana[i]
            if c in self.table:
                out.append(self.table[c])
            elif c == SMALL_TSU:
                out.append("#")
            elif c == MORAIC_NASAL:
                out.append("N")
            elif c == LONG_VOWEL:
                if not out or out[-1][-1] not in VOWELS:
                    return None
                out.append(out[-1][-1])
            else:
                return None
            i += 1
        for k in range(len(out) - 1):  # the moraic nasal before a bilabial is "M"
            if out[k] == "N" and out[k + 1][0] in BILABIALS:
                out[k] = "M"
        return [(syl, "0") for syl in out] if out else None

    def syllables(self, kana):
        """[(syllable, '0')] of a katakana text in which every syllable holds exactly
        one vowel, or None when it is not all kana: ン and ッ close the syllable
        before them (ホン hoN, ガッコー ga# ko o); at the start of a word they open
        the first syllable (ッポイ #po i). A text of ン and ッ alone stays one
        syllable without a vowel, the one form without a vowel that the engine takes."""
        morae = self.morae(kana)
        if morae is None:
            return None
        out, pending = [], ""
        for mora, _ in morae:
            if not any(c in VOWELS for c in mora):
                if out:
                    out[-1] += mora
                else:
                    pending += mora
                continue
            out.append(pending + mora)
            pending = ""
        if not out:
            out = [pending]
        return [(syl, "0") for syl in out]


def half_width_katakana(text):
    return any("\uff61" <= c <= "\uff9f" for c in text)


def read_naist(path):
    """(surface, pronunciation, cost) of every line of the EUC-JP CSV."""
    entries = []
    with open(path, encoding="euc_jp") as f:
        for line in f:
            cols = line.rstrip("\n").split(",")
            if len(cols) < 13:
                entries.append((cols[0], "", 0))
                continue
            try:
                cost = int(cols[3])
            except ValueError:
                cost = 0
            entries.append((cols[0], cols[12], cost))
    return entries


def is_kanji(c):
    return "\u4e00" <= c <= "\u9fff"


def kanji_readings_from_kana_endings(entries):
    """(kanji, readings most used first) read off words written with one kanji and a
    hiragana ending: 読み read ヨミ gives 読 the reading ヨ."""
    found = {}
    for surface, pronunciation, _ in entries:
        if len(surface) < 2 or not is_kanji(surface[0]):
            continue
        tail = to_katakana(surface[1:])
        if not all("\u30a1" <= c <= "\u30f6" for c in tail):
            continue
        if pronunciation.endswith(tail) and len(pronunciation) > len(tail):
            reading = pronunciation[:-len(tail)]
            by_reading = found.setdefault(surface[0], {})
            by_reading[reading] = by_reading.get(reading, 0) + 1
    for kanji in sorted(found):
        yield kanji, sorted(found[kanji], key=lambda r: (-found[kanji][r], r))


def single_kana():
    """Every full-width hiragana and katakana character that stands for a sound."""
    for code in list(range(0x3041, 0x3097)) + list(range(0x30A1, 0x30F7)):
        yield chr(code)


def build(naist_path, out_path):
    kana_map = KanaMap()
    counts = qdict.Counts("Japanese (naist-jdic -> JP_QJP, Shift-JIS)")
    dictionary = qdict.Dictionary("JP_QJP", counts)

    def name_of(surface):
        if half_width_katakana(surface):
            counts.leave_out("key with half-width katakana")
            return None
        name = qdict.encoded_name(surface, "cp932")
        if name is None:
            counts.leave_out("key outside Shift-JIS")
        return name

    for kana in single_kana():
        syllables, name = kana_map.syllables(kana), qdict.encoded_name(kana, "cp932")
        if syllables is not None and name is not None:
            dictionary.add(name, syllables, added="own sound of a single kana")

    entries = read_naist(naist_path)
    order = sorted(range(len(entries)), key=lambda i: (entries[i][0], entries[i][2], i))
    for i in order:
        surface, pronunciation, _ = entries[i]
        counts.source += 1
        name = name_of(surface)
        if name is None:
            continue
        syllables = kana_map.syllables(pronunciation)
        if syllables is None:
            counts.leave_out("pronunciation not in kana")
            continue
        dictionary.add(name, syllables)

    for kanji, readings in kanji_readings_from_kana_endings(entries):
        name = qdict.encoded_name(kanji, "cp932")
        for reading in readings:
            syllables = kana_map.syllables(reading)
            if name is not None and syllables is not None:
                dictionary.add(name, syllables, added="single-kanji readings from words with kana endings")

    qdict.add_extra_keys(dictionary, "japanese_extra.tsv", "cp932", kana_map.syllables, "readings of extra keys")
    return dictionary.write(out_path)


def main():
    qdict.run(__doc__, build, [("naist", "naist-jdic.csv of mecab-naist-jdic-eucjp", True)])


if __name__ == "__main__":
    main()
