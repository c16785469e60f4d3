#!/usr/bin/env python3
"""Builds the Mandarin pronouncing dictionary (TW_QCP, Big5 keys).

Reads the character and word readings of rime's terra_pinyin.dict.yaml
(pinyin with tone digits, optional share of use), maps each syllable to QCP
with pinyin_qcp.tsv and writes the QDICT file with Big5 (CP950) names. A key
that Big5 cannot hold is turned into traditional characters with OpenCC
(opencc -c s2tw) and kept when that form fits and the source has no readings
of its own under it (a simplified character often carries the readings of an
unrelated old character written the same way: 关 xiao4 is no reading of 關). Readings of a key are ordered by
their share of use; a reading marked 0% is left out when the key has another.
mandarin_extra.tsv adds the digit keys that the number speller looks up.
"""

import re
import shutil
import subprocess
import sys

import qdict

TABLE = "pinyin_qcp.tsv"
DENTAL = {"z", "c", "s"}
RETROFLEX = {"zh", "ch", "sh", "r"}
PALATAL = {"j", "q", "x"}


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


def to_traditional(keys):
    """OpenCC's simplified-to-traditional form of each key (the key itself without OpenCC)."""
    if not keys or not shutil.which("opencc"):
        return list(keys)
    text = "\n".join(keys) + "\n"
    done = subprocess.run(["opencc", "-c", "s2tw"], input=text.encode("utf-8"), capture_output=True,
                          check=True)
    out = done.stdout.decode("utf-8").split("\n")[:len(keys)]
    return out if len(out) == len(keys) else list(keys)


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


def build(terra_path, out_path):
    pinyin = PinyinMap()
    counts = qdict.Counts("Mandarin (terra_pinyin -> TW_QCP, Big5)")
    dictionary = qdict.Dictionary("TW_QCP", counts)
    readings = ordered_readings(read_terra(terra_path))

    def add(name, key_readings):
        used = [rw for rw in key_readings if rw[1] != 0.0] or key_readings
        counts.leave_out("rare reading (0%) of a key that has others", len(key_readings) - len(used))
        for reading, _ in used:
            syllables = pinyin.reading(reading)
            if syllables is None:
                counts.leave_out("syllable without a QCP form")
                continue
            dictionary.add(name, syllables)

    unencodable = []
    for key, key_readings in readings.items():
        counts.source += len(key_readings)
        name = qdict.encoded_name(key, "cp950")
        if name is None:
            unencodable.append(key)
            continue
        add(name, key_readings)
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
        add(name, readings[key])
    print(f"  {sum(len(readings[k]) for k in via_opencc)} entries kept through OpenCC's traditional form",
          file=sys.stderr)
    qdict.add_extra_keys(dictionary, "mandarin_extra.tsv", "ascii", pinyin.reading, "readings of digit keys")
    return dictionary.write(out_path)


def main():
    qdict.run(__doc__, build, [("terra", "terra_pinyin.dict.yaml of rime-data-terra-pinyin", True)])


if __name__ == "__main__":
    main()
