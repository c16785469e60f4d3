"""Writing pronouncing dictionaries in the engine's "QDICT" version-1 form.

A pronunciation is a list of syllables; a syllable is a (phonemes, stress)
pair whose phonemes are one character each. Words are written in ascending
unsigned byte order of their names, with the engine's limits applied: a word
that the engine would refuse is left out and counted instead.
"""

import os
import sys

MAX_PRONUNCIATIONS = 30
MAX_SYLLABLES = 30
MAX_NAME_BYTES = 254      # a name of 255 bytes or more is refused
MAX_PHONEME_CHARS = 126   # a phoneme token of 127 characters or more is refused
VERSION = 1

HERE = os.path.dirname(os.path.abspath(__file__))


def read_table(name):
    """Rows of a tab-separated mapping table in this folder ('#' starts a comment)."""
    rows = []
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            rows.append(line.split("\t"))
    return rows


class Counts:
    """Counts of source entries: converted, and left out by reason."""

    def __init__(self, language):
        self.language = language
        self.source = 0
        self.converted = 0
        self.left_out = {}
        self.added = {}  # readings not taken from a source entry, by kind

    def leave_out(self, reason, n=1):
        self.left_out[reason] = self.left_out.get(reason, 0) + n

    def report(self, words, out=sys.stderr):
        share = 100.0 * self.converted / self.source if self.source else 0.0
        print(f"{self.language}: {self.source} source entries, {self.converted} converted "
              f"({share:.2f}%), {words} words written", file=out)
        for reason in sorted(self.left_out):
            print(f"  left out, {reason}: {self.left_out[reason]}", file=out)
        for kind in sorted(self.added):
            print(f"  added, {kind}: {self.added[kind]}", file=out)


def pronunciation_text(syllables):
    """The version-1 pronunciation text, e.g. ' ? 2 10 0 2 bAnAn'."""
    starts, phonemes, stress = [], "", ""
    for ph, st in syllables:
        starts.append(len(phonemes))
        phonemes += ph
        stress += st
    return " ? %d %s %s %s" % (len(syllables), stress, " ".join(map(str, starts)), phonemes)


def pronunciation_refusal(syllables):
    """Why the engine would refuse a pronunciation, or None."""
    if not syllables:
        return "no syllables"
    if len(syllables) > MAX_SYLLABLES:
        return "more than %d syllables" % MAX_SYLLABLES
    if any(not ph for ph, _ in syllables):
        return "empty syllable"
    if sum(len(ph) for ph, _ in syllables) > MAX_PHONEME_CHARS:
        return "phoneme string of %d characters or more" % (MAX_PHONEME_CHARS + 1)
    return None


class Dictionary:
    """Words (byte names) with their pronunciations, in the order they were added."""

    def __init__(self, set_name, counts):
        self.set_name = set_name
        self.counts = counts
        self.words = {}

    def add(self, name, syllables, added=None):
        """Adds one pronunciation of name; True when it was kept.

        A source entry counts as converted or left out; a reading that no source
        entry holds is counted under its kind, added, instead.
        """
        if added:
            counts, self.counts = self.counts, Counts(self.counts.language)
            try:
                kept = self.add(name, syllables)
            finally:
                self.counts = counts
            if kept:
                counts.added[added] = counts.added.get(added, 0) + 1
            return kept
        if len(name) > MAX_NAME_BYTES:
            self.counts.leave_out("name of 255 bytes or more")
            return False
        if any(b <= 0x20 for b in name):
            self.counts.leave_out("name with white space or control bytes")
            return False
        why = pronunciation_refusal(syllables)
        if why:
            self.counts.leave_out(why)
            return False
        text = pronunciation_text(syllables)
        prons = self.words.setdefault(name, [])
        if text in prons:
            self.counts.converted += 1  # the same pronunciation again: nothing to add
            return True
        if len(prons) >= MAX_PRONUNCIATIONS:
            self.counts.leave_out("beyond %d pronunciations of a word" % MAX_PRONUNCIATIONS)
            return False
        prons.append(text)
        self.counts.converted += 1
        return True

    def write(self, path):
        names = sorted(self.words)  # bytes sort by unsigned byte value
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(b"QDICT %d %s %d\n" % (VERSION, self.set_name.encode(), len(names)))
            for name in names:
                prons = self.words[name]
                f.write(name + b"\t%d" % len(prons))
                for k, text in enumerate(prons):
                    if k:
                        f.write(b"\t ")
                    f.write(text.encode("ascii") + b"\n")
        os.replace(tmp, path)
        self.counts.report(len(names))
        return len(names)


def encoded_name(s, codec):
    """s in codec, or None when it cannot be encoded."""
    try:
        return s.encode(codec)
    except UnicodeEncodeError:
        return None


def add_extra_keys(dictionary, table, codec, reading_of, kind):
    """Adds the keys of an extra-keys table (key, readings separated by "|")."""
    for key, text in read_table(table):
        for reading in text.split("|"):
            dictionary.add(key.encode(codec), reading_of(reading), added=kind)


def run(doc, build, sources):
    """The command line of a maker: one option per (name, help, required) source,
    and --out; build receives the sources in order, then the output path."""
    import argparse
    p = argparse.ArgumentParser(description=doc.splitlines()[0])
    for name, help_text, required in sources:
        p.add_argument("--" + name, required=required, help=help_text)
    p.add_argument("--out", required=True)
    a = vars(p.parse_args())
    build(*[a[name] for name, _, _ in sources], a["out"])
