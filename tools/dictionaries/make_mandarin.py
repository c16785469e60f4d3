#!/usr/bin/env python3
"""Builds the Mandarin pronouncing dictionary (TW_QCP, Big5 keys).

Reads the character and word readings of rime's terra_pinyin.dict.yaml
(pinyin with tone digits, optional share of use), maps each syllable to QCP
with pinyin_qcp.tsv and writes the QDICT file with Big5 (CP950) names. A key
that Big5 cannot hold is turned into traditional characters with OpenCC
(opencc -c s2tw) and kept when that form fits and the source has no readings
of its own under it (a simplified character often carries the readings of an
unrelated old character written the same way: 关 xiao4 is no reading of 關).
Readings of a word are ordered by their share of use; a reading marked 0% is
left out when the word has another. Readings of a single character are
ordered by the frequency-ordered table of the npm package pinyin-pro (as
pinyin_pro_readings.mjs prints it), looked up under the character's
simplified form (opencc -c tw2s), since the table follows simplified usage:
麼 is ordered as 么, me before mo. Readings the table lists are kept even
when marked 0% (著 zhe, which terra gives to 着 only), unless the character
is itself the simplified form of another one (几 for 幾), whose readings the
table mixes in; mandarin_first_readings.tsv names the first reading of the
few such characters whose table order follows the other character (只 zhi3,
not 隻 zhi1). Readings the table does not list follow in terra's order.
With --essay (rime-essay's essay.txt), the first reading of the 3,000 most
frequent characters is checked against the table, and the build fails on a
difference. mandarin_extra.tsv adds the digit keys that the number speller
looks up.
"""

import re
import shutil
import subprocess
import sys
import unicodedata

import qdict

TABLE = "pinyin_qcp.tsv"
DENTAL = {"z", "c", "s"}
RETROFLEX = {"zh", "ch", "sh", "r"}
PALATAL = {"j", "q", "x"}
TONE_MARKS = {"\u0304": "1", "\u0301": "2", "\u030c": "3", "\u0300": "4"}
CHECKED_CHARACTERS = 3000


class PinyinMap:
    def __init__(self):
        self.kinds = {}
        for kind, pinyin, qcp in qdict.read_table(TABLE):
            self.kinds.setdefault(kind, {})[pinyin] = qcp
        # longest initials first, so that "zh" wins over "z"
        self.initials = sorted(self.kinds["initial"], key=len, reverse=True)

    def syllable(self, text):
        """(QCP initial + final, tone) of a pinyin syllable like 'zhong1', or None."""
        m = re.fullmatch(r"([a-z]+)([1-5])", text)
        if not m:
            return None
        body, tone = m.group(1), m.group(2)
        tone = "0" if tone == "5" else tone
        if body in self.kinds["alone"]:
            return self.kinds["alone"][body], tone
        for ini in self.initials:
            if body.startswith(ini) and len(body) > len(ini):
                rest = body[len(ini):]
                final = None
                if ini in PALATAL:
                    final = self.kinds["final_jqx"].get(rest)
                elif rest == "i" and ini in DENTAL:
                    final = self.kinds["final_dental"]["i"]
                elif rest == "i" and ini in RETROFLEX:
                    final = self.kinds["final_retroflex"]["i"]
                if final is None:
                    final = self.kinds["final"].get(rest)
                if final is None:
                    return None
                return self.kinds["initial"][ini] + final, tone
        return None

    def reading(self, text):
        """[(syllable, tone)] of a reading 'da4 jia1', or None when a syllable does not map."""
        out = []
        for s in text.split():
            q = self.syllable(s)
            if q is None:
                return None
            out.append(q)
        return out


def read_terra(path):
    """(key, reading, weight or None) in file order, from the entries after the '...' line."""
    entries, body = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not body:
                body = line == "..."
                continue
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) < 2:
                continue
            weight = None
            if len(cols) > 2 and cols[2].endswith("%"):
                weight = float(cols[2][:-1])
            entries.append((cols[0], cols[1], weight))
    return entries


def opencc(keys, config):
    """OpenCC's conversion of each key with config (the key itself without OpenCC)."""
    if not keys or not shutil.which("opencc"):
        return list(keys)
    text = "\n".join(keys) + "\n"
    done = subprocess.run(["opencc", "-c", config], input=text.encode("utf-8"), capture_output=True,
                          check=True)
    out = done.stdout.decode("utf-8").split("\n")[:len(keys)]
    return out if len(out) == len(keys) else list(keys)


def to_traditional(keys):
    """OpenCC's simplified-to-traditional form of each key (the key itself without OpenCC)."""
    return opencc(keys, "s2tw")


def numbered_pinyin(marked):
    """Pinyin with a tone mark turned into the tone-digit form: 'zhuó' gives
    'zhuo2', 'lǜ' 'lv4', and a syllable without a mark the neutral tone: 'me5'."""
    tone, out = "5", ""
    for c in unicodedata.normalize("NFD", marked):
        if c in TONE_MARKS:
            tone = TONE_MARKS[c]
        elif c == "\u0308":  # the diaeresis of ü
            out = out[:-1] + "v" if out.endswith("u") else out
        else:
            out += c
    return out + tone


def read_frequency_table(path):
    """character -> readings (tone digits), most used first, from lines 'character TAB readings'."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) == 2 and cols[1]:
                table[cols[0]] = [numbered_pinyin(r) for r in cols[1].split()]
    return table


def read_essay(path):
    """character -> weight: the summed weights of essay.txt's words that hold it, once a time."""
    weights = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 2 or not cols[1].isdigit():
                continue
            for c in cols[0]:
                weights[c] = weights.get(c, 0) + int(cols[1])
    return weights


class CharacterOrder:
    """The order of a single character's readings by the frequency table (see the module note)."""

    def __init__(self, table, characters, first_readings=()):
        characters = sorted(characters)
        self.table = table
        self.simplified = dict(zip(characters, opencc(characters, "tw2s")))
        # characters that are also the simplified form of another one (几 of 幾)
        self.stands_for_other = {s for t, s in self.simplified.items() if s != t}
        self.first = dict(first_readings)

    def listed(self, character):
        """The table's readings of the character, looked up under its simplified form, with the
        first reading of mandarin_first_readings.tsv ahead where that table names one."""
        simple = self.simplified.get(character, character)
        if simple != character and simple in self.table:
            listed = self.table[simple]
        else:
            listed = self.table.get(character, [])
        if character in self.first:
            listed = [self.first[character]] + [r for r in listed if r != self.first[character]]
        return listed

    def order(self, character, readings):
        """[(reading, weight)] to write: the table's readings first, in its order, then the others
        in their given order; 0% readings go unless the table revives them or nothing else is left."""
        listed = self.listed(character)
        revive = set(listed) if character not in self.stands_for_other else set()
        kept = [rw for rw in readings if rw[1] != 0.0 or rw[0] in revive] or readings
        rank = {r: k for k, r in enumerate(listed)}
        return sorted(kept, key=lambda rw: rank.get(rw[0], len(rank)))  # stable: the rest keep order

    def most_used(self, character, readings):
        """The table's first of the readings that the character keeps, or None."""
        own = {r for r, _ in self.order(character, readings)}
        return next((r for r in self.listed(character) if r in own), None)


def ordered_readings(entries):
    """key -> readings, most used first; 0% readings dropped when the key has others."""
    by_key = {}
    for key, reading, weight in entries:
        by_key.setdefault(key, []).append((reading, weight))
    result = {}
    for key, readings in by_key.items():
        readings.sort(key=lambda rw: -(rw[1] if rw[1] is not None else 1000.0))
        result[key] = readings
    return result


def check_most_frequent(order, readings, written_first, essay_path):
    """Fails when one of the most frequent characters (by essay.txt) leads with another
    reading than the frequency table's first of its own; prints the figures."""
    weights = read_essay(essay_path)
    frequent = [c for c in sorted(weights, key=lambda c: (-weights[c], c)) if c in written_first]
    frequent = frequent[:CHECKED_CHARACTERS]
    differ = []
    for c in frequent:
        expected = order.most_used(c, readings[c])
        if expected is not None and written_first[c] != expected:
            differ.append(f"{c} {written_first[c]} (table: {expected})")
    unlisted = [c for c in frequent if order.most_used(c, readings[c]) is None]
    named = sum(1 for c in frequent if c in order.first)
    print(f"  the {len(frequent)} most frequent characters: {len(frequent) - len(differ) - len(unlisted)} lead "
          f"with the table's first reading ({named} of them named by mandarin_first_readings.tsv), "
          f"{len(differ)} differ, {len(unlisted)} without a reading in the table: {' '.join(unlisted)}",
          file=sys.stderr)
    if differ:
        raise SystemExit("first readings that differ from the frequency table: " + ", ".join(differ))


def build(terra_path, table_path, essay_path, out_path):
    pinyin = PinyinMap()
    counts = qdict.Counts("Mandarin (terra_pinyin -> TW_QCP, Big5)")
    dictionary = qdict.Dictionary("TW_QCP", counts)
    readings = ordered_readings(read_terra(terra_path))
    order = CharacterOrder(read_frequency_table(table_path), [k for k in readings if len(k) == 1],
                           [row[:2] for row in qdict.read_table("mandarin_first_readings.tsv")])
    written_first = {}  # single character -> its first reading written

    def add(key, name):
        key_readings = readings[key]
        if len(key) == 1:
            used = order.order(key, key_readings)
        else:
            used = [rw for rw in key_readings if rw[1] != 0.0] or key_readings
        counts.leave_out("rare reading (0%) of a key that has others", len(key_readings) - len(used))
        for reading, _ in used:
            syllables = pinyin.reading(reading)
            if syllables is None:
                counts.leave_out("syllable without a QCP form")
                continue
            if dictionary.add(name, syllables) and len(key) == 1:
                written_first.setdefault(key, reading)

    unencodable = []
    for key, key_readings in readings.items():
        counts.source += len(key_readings)
        name = qdict.encoded_name(key, "cp950")
        if name is None:
            unencodable.append(key)
            continue
        add(key, name)
    traditional, via_opencc = to_traditional(unencodable), []
    for key, trad in zip(unencodable, traditional):
        name = qdict.encoded_name(trad, "cp950")
        if name is None:
            counts.leave_out("key outside Big5, also after OpenCC", len(readings[key]))
            continue
        if trad in readings:
            counts.leave_out("other form of a key that the source reads itself", len(readings[key]))
            continue
        via_opencc.append(key)
        add(key, name)
    print(f"  {sum(len(readings[k]) for k in via_opencc)} entries kept through OpenCC's traditional form",
          file=sys.stderr)
    if essay_path:
        check_most_frequent(order, readings, {c: r for c, r in written_first.items() if c not in via_opencc},
                            essay_path)
    qdict.add_extra_keys(dictionary, "mandarin_extra.tsv", "ascii", pinyin.reading, "readings of digit keys")
    return dictionary.write(out_path)


def main():
    qdict.run(__doc__, build, [
        ("terra", "terra_pinyin.dict.yaml of rime-data-terra-pinyin", True),
        ("readings", "the single-character readings of pinyin-pro (pinyin_pro_readings.mjs)", True),
        ("essay", "essay.txt of rime-essay: check the most frequent characters", False),
    ])


if __name__ == "__main__":
    main()
