#!/usr/bin/python3
"""Builds the phonetic fonts the program draws KK, DJ and Pinyin phoneme codes
with: Vamlo-kk.ttf, Vamlo-dj.ttf and Vamlo-pinyin.ttf, whose families are the
faces the language option asks for, each with its bold face (-bold.ttf, from
DejaVu Sans Bold). Each code (one byte) gets the DejaVu Sans
glyphs of the symbol it stands for; a code that no conversion produces keeps
DejaVu's glyph of its own character. Also writes phonetic-fonts.md (every code,
its symbol, where the symbol comes from, and DejaVu's licence).

Where the symbols come from:
  KK and DJ: ARPAbet -> QEP4 (tools/dictionaries/arpabet_qep4.tsv), QEP4 -> KK
    and DJ (the engine's conversion tables, engine/PhonemeSet/
    PhonemeCharacterTables.cpp: one code per character, and DJ's one code for
    a vowel and its r or for "Ui", drawn as the two symbols), ARPAbet -> IPA
    (the table below); the stress digits 1 and 2 of QEP4 are the IPA stress
    marks, and so are the word-and-phoneme view's marks ' and ` (its # before
    an unstressed syllable is the IPA syllable break).
  Pinyin: the tone-marked vowels of the engine's Pinyin display table
    (engine/PhonemeSet/ChineseText.cpp).

Usage (python3-fontforge, fonts-dejavu-core):
    tools/fonts/make-phonetic-fonts.py [output folder, default data/fonts]
The fonts are the same bytes on every run (SOURCE_DATE_EPOCH is fixed).
"""
import os
import re
import sys

os.environ["SOURCE_DATE_EPOCH"] = "0"
import fontforge  # noqa: E402  (after the time stamp is fixed)
import psMat  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
DEJAVU_COPYRIGHT = "/usr/share/doc/fonts-dejavu-core/copyright"

# ARPAbet -> IPA, from the public ARPABET table (Wikipedia, "ARPABET", the
# vowel and consonant tables; AH0 and ER0 are its unstressed forms). A phone
# with a stress digit is matched before the bare phone.
ARPABET_IPA = {
    "AA": "\u0251", "AE": "\u00e6", "AH": "\u028c", "AH0": "\u0259", "AO": "\u0254",
    "AW": "a\u028a", "AY": "a\u026a", "EH": "\u025b", "ER": "\u025d", "ER0": "\u025a",
    "EY": "e\u026a", "IH": "\u026a", "IY": "i", "OW": "o\u028a", "OY": "\u0254\u026a",
    "UH": "\u028a", "UW": "u",
    "B": "b", "CH": "t\u0283", "D": "d", "DH": "\u00f0", "F": "f", "G": "\u0261",
    "HH": "h", "JH": "d\u0292", "K": "k", "L": "l", "M": "m", "N": "n", "NG": "\u014b",
    "P": "p", "R": "\u0279", "S": "s", "SH": "\u0283", "T": "t", "TH": "\u03b8",
    "V": "v", "W": "w", "Y": "j", "Z": "z", "ZH": "\u0292",
}
# QEP4 stress digits -> IPA stress marks.
STRESS_IPA = {"1": ("\u02c8", "primary stress"), "2": ("\u02cc", "secondary stress")}
# The word-and-phoneme view's three marks before a syllable, in both fonts: primary and
# secondary stress, and an unstressed syllable after the first (the IPA syllable break).
VIEW_MARKS = {"'": ("\u02c8", "word view, primary stress"), "`": ("\u02cc", "word view, secondary stress"),
              "#": (".", "word view, unstressed syllable (syllable break)")}

# Pinyin vowels with tone marks 1 to 4, lower and upper case ("v" is u with umlaut).
TONE_VOWELS = {
    "a": ("\u0101\u00e1\u01ce\u00e0", "\u0100\u00c1\u01cd\u00c0"),
    "e": ("\u0113\u00e9\u011b\u00e8", "\u0112\u00c9\u011a\u00c8"),
    "i": ("\u012b\u00ed\u01d0\u00ec", "\u012a\u00cd\u01cf\u00cc"),
    "o": ("\u014d\u00f3\u01d2\u00f2", "\u014c\u00d3\u01d1\u00d2"),
    "u": ("\u016b\u00fa\u01d4\u00f9", "\u016a\u00da\u01d3\u00d9"),
    "umlaut": ("\u01d6\u01d8\u01da\u01dc", "\u01d5\u01d7\u01d9\u01db"),
}

FONTS = [
    ("Vamlo-kk.ttf", "Vamlo's KK Phonetic Symbol", "VamlosKKPhoneticSymbol", "kk"),
    ("Vamlo-dj.ttf", "Vamlo's DJ Phonetic Symbol", "VamlosDJPhoneticSymbol", "dj"),
    ("Vamlo-pinyin.ttf", "Vamlo Pinyin Phonetic Symbol", "VamloPinyinPhoneticSymbol", "pinyin"),
]


def read_arpabet_qep4():
    """(phone, QEP4 character) rows of the dictionary tool's table."""
    rows = []
    with open(os.path.join(ROOT, "tools/dictionaries/arpabet_qep4.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            phone, qep4 = line.split("\t")[:2]
            rows.append((phone, qep4))
    return rows


def c_char(text):
    """The character of a C character literal's inside ('x', '\\'', '\"')."""
    return text[1] if text.startswith("\\") else text


def read_qep4_conversion():
    """QEP4 character -> (DJ code, KK code) from the engine's table (rows that hold for QEP4)."""
    source = open(os.path.join(ROOT, "engine/PhonemeSet/PhonemeCharacterTables.cpp"), encoding="utf-8").read()
    table = source[source.index("kFromQEP[]"):source.index("kToQEP[]")]
    row = re.compile(r"\{'((?:\\.|[^'\\]))',\s*(none|\"(?:\\.|[^\"\\])*\"),\s*(none|\"(?:\\.|[^\"\\])*\"),"
                     r"\s*(none|\"(?:\\.|[^\"\\])*\"),\s*(\w+)\}")
    conversion = {}
    for m in row.finditer(table):
        qep, dj, kk, _, sets = m.groups()
        if sets not in ("kAll", "kQEP4"):
            continue
        unquote = lambda s: None if s == "none" else re.sub(r"\\(.)", r"\1", s[1:-1])
        conversion[c_char(qep)] = (unquote(dj), unquote(kk))
    if len(conversion) < 40:
        sys.exit("make-phonetic-fonts: the engine's QEP table was not understood (%d rows)" % len(conversion))
    return conversion


def read_dj_pairs():
    """(first, second, DJ code) of the engine's pairs that DJ writes as one code, for QEP4."""
    source = open(os.path.join(ROOT, "engine/PhonemeSet/PhonemeCharacterTables.cpp"), encoding="utf-8").read()
    table = source[source.index("kDJPairs[]"):]
    table = table[:table.index("};")]
    row = re.compile(r"\{'(.)',\s*'(.)',\s*'(.)',\s*(\w+)\}")
    pairs = [(a, b, dj) for a, b, dj, sets in row.findall(table) if sets in ("kAll", "kQEP4", "kQEP3And4")]
    if len(pairs) < 7:
        sys.exit("make-phonetic-fonts: the engine's DJ pair table was not understood (%d rows)" % len(pairs))
    return pairs


def read_pinyin_codes():
    """Font code -> (tone-marked vowel, what it is) from the engine's Pinyin display table."""
    source = open(os.path.join(ROOT, "engine/PhonemeSet/ChineseText.cpp"), encoding="utf-8").read()
    codes = {}
    hexes = r"\{(0x[0-9A-Fa-f]{2}),\s*(0x[0-9A-Fa-f]{2}),\s*(0x[0-9A-Fa-f]{2}),\s*(0x[0-9A-Fa-f]{2})\}"
    for m in re.finditer(r"\{'([aeiouv])',\s*" + hexes + r",\s*" + hexes + r"\}", source):
        vowel = m.group(1)
        if vowel == "v":
            continue  # "v" alone shows as u: the same codes
        lower, upper = TONE_VOWELS[vowel]
        for tone in range(4):
            codes[int(m.group(2 + tone), 16)] = (lower[tone], "%s tone %d" % (vowel, tone + 1))
            codes[int(m.group(6 + tone), 16)] = (upper[tone], "%s tone %d" % (vowel.upper(), tone + 1))
    m = re.search(r"kUmlautCodes = \{'v',\s*" + hexes + r",\s*" + hexes + r"\}", source)
    lower, upper = TONE_VOWELS["umlaut"]
    for tone in range(4):
        codes[int(m.group(1 + tone), 16)] = (lower[tone], "\u00fc tone %d" % (tone + 1))
        codes[int(m.group(5 + tone), 16)] = (upper[tone], "\u00dc tone %d" % (tone + 1))
    neutral = re.search(r"kUmlautNeutral = (0x[0-9A-Fa-f]+);", source)
    neutral_upper = re.search(r"kUmlautNeutralUpper = (0x[0-9A-Fa-f]+);", source)
    codes[int(neutral.group(1), 16)] = ("\u00fc", "\u00fc neutral tone")
    codes[int(neutral_upper.group(1), 16)] = ("\u00dc", "\u00dc neutral tone")
    if len(codes) != 50:
        sys.exit("make-phonetic-fonts: the engine's Pinyin table was not understood (%d codes)" % len(codes))
    # Shown Pinyin keeps its plain letters (consonants, vowels without a mark):
    # a letter's code draws the letter, even where the table gives it to a
    # capital marked vowel.
    notes = []
    for code in sorted(codes):
        if ord("a") <= code <= ord("z"):
            notes.append("code %r: the letter kept, %s (%s) left out" % (chr(code), codes[code][0], codes[code][1]))
            del codes[code]
    return codes, notes


def ipa_of(phone):
    if phone in ARPABET_IPA:
        return ARPABET_IPA[phone]
    return ARPABET_IPA[phone.rstrip("012")]


def english_codes(column):
    """Code -> (symbol, source) for KK (column 1) or DJ (column 0)."""
    conversion = read_qep4_conversion()
    codes = {}
    notes = []

    def add(code, symbol, source):
        if len(code) != 1:
            notes.append("%r (%s) converts to %d codes: left out" % (code, source, len(code)))
            return
        if ord(code) in codes and codes[ord(code)][0] != symbol:
            notes.append("code %r: %s kept, %s (%s) left out" % (code, codes[ord(code)][0], symbol, source))
            return
        codes.setdefault(ord(code), (symbol, source))

    for phone, qep4 in read_arpabet_qep4():
        target = conversion.get(qep4, (None, None))[column]
        if target:
            add(target, ipa_of(phone), "ARPAbet %s, QEP4 %s" % (phone, qep4))
    if column == 0:
        # DJ writes a vowel and the r after it (QEP4 "c"), and "Ui", as one code.
        phones = {}
        for phone, qep4 in read_arpabet_qep4():
            phones.setdefault(qep4, phone)
        phones["c"] = "R"
        for first, second, target in read_dj_pairs():
            if first in phones and second in phones:
                add(target, ipa_of(phones[first]) + ipa_of(phones[second]),
                    "ARPAbet %s %s, QEP4 %s%s" % (phones[first], phones[second], first, second))
    for digit, (symbol, what) in STRESS_IPA.items():
        target = conversion[digit][column]
        if target:
            add(target, symbol, "QEP4 %s, %s" % (digit, what))
    for code, (symbol, what) in VIEW_MARKS.items():
        add(code, symbol, what)
    return codes, notes


class Builder:
    def __init__(self, source, weight):
        self.source = fontforge.open(source)
        self.weight = weight
        self.glyphs = {g.unicode: g for g in self.source.glyphs() if g.unicode >= 0}

    def outline(self, character):
        glyph = self.glyphs.get(ord(character))
        if glyph is None:
            sys.exit("make-phonetic-fonts: DejaVu Sans has no U+%04X" % ord(character))
        glyph.unlinkRef()
        return glyph

    def build(self, path, family, psname, codes):
        font = fontforge.font()
        font.encoding = "UnicodeFull"
        font.em = self.source.em
        font.ascent = self.source.ascent
        font.descent = self.source.descent
        font.is_quadratic = True
        font.familyname = family
        font.fullname = family
        font.fontname = psname
        font.weight = self.weight
        font.os2_weight = self.source.os2_weight
        font.macstyle = self.source.macstyle
        font.copyright = ("Glyphs of DejaVu Sans. " + self.source.copyright).strip()
        font.version = "1.0"
        for key in ("os2_winascent", "os2_windescent", "os2_typoascent", "os2_typodescent", "os2_typolinegap",
                    "hhea_ascent", "hhea_descent", "hhea_linegap", "os2_winascent_add", "os2_windescent_add",
                    "os2_typoascent_add", "os2_typodescent_add", "hhea_ascent_add", "hhea_descent_add",
                    "os2_use_typo_metrics"):
            setattr(font, key, getattr(self.source, key))
        font.createChar(-1, ".notdef").width = self.source[".notdef"].width
        for code in sorted(set(range(0x20, 0x7F)) | set(codes)):
            symbol = codes[code][0] if code in codes else chr(code)
            glyph = font.createChar(code, "code%02X" % code)
            layer = fontforge.layer()
            layer.is_quadratic = True
            advance = 0
            for character in symbol:
                part = self.outline(character)
                piece = part.foreground.dup()
                piece.transform(psMat.translate(advance, 0))
                layer += piece
                advance += part.width
            glyph.foreground = layer
            glyph.width = advance
        font.generate(path, flags=("opentype", "omit-instructions", "no-hints"))
        font.close()


def write_notes(path, tables):
    licence = open(DEJAVU_COPYRIGHT, encoding="utf-8").read()
    start = licence.index("Files: *")
    end = licence.index("Files: debian/*")
    with open(path, "w", encoding="utf-8") as out:
        out.write("# Phonetic fonts\n\n")
        out.write("Made by `tools/fonts/make-phonetic-fonts.py` from DejaVu Sans and DejaVu Sans Bold\n"
                  "(fonts-dejavu-core): a regular file and a bold one (\"-bold.ttf\") per family. Each code\n"
                  "draws DejaVu's glyphs of its symbol; codes not listed draw DejaVu's glyph of their own\n"
                  "character (printable ASCII).\n\n")
        for file, family, codes, notes in tables:
            out.write("## %s (\"%s\")\n\n| code | symbol | source |\n|---|---|---|\n" % (file, family))
            for code in sorted(codes):
                symbol, source = codes[code]
                shown = repr(chr(code)) if 0x20 < code < 0x7F and chr(code) != "|" else "0x%02X" % code
                out.write("| %s | %s | %s |\n" % (shown, symbol, source))
            for note in notes:
                out.write("\n- %s" % note)
            out.write("\n\n")
        out.write("## DejaVu Sans licence\n\n```\n" + licence[start:end].strip() + "\n```\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "data/fonts")
    os.makedirs(out, exist_ok=True)
    kk, kk_notes = english_codes(1)
    dj, dj_notes = english_codes(0)
    pinyin, pinyin_notes = read_pinyin_codes()
    regular = Builder(DEJAVU, "Book")
    bold = Builder(DEJAVU_BOLD, "Bold")
    tables = []
    for (file, family, psname, kind), (codes, notes) in zip(FONTS, [(kk, kk_notes), (dj, dj_notes), (pinyin, pinyin_notes)]):
        regular.build(os.path.join(out, file), family, psname, codes)
        # The bold face of the family (the dialogs' phoneme fonts ask for weight 600).
        bold.build(os.path.join(out, file.replace(".ttf", "-bold.ttf")), family, psname + "-Bold", codes)
        tables.append((file, family, codes, notes))
    # The codes as the tests read them: code (hex), then the symbol's characters (hex), per font.
    with open(os.path.join(out, "phonetic-codes.tsv"), "w", encoding="utf-8") as f:
        f.write("# font\tcode\tsymbol (Unicode code points); written by tools/fonts/make-phonetic-fonts.py\n")
        for file, _, codes, _ in tables:
            for code in sorted(codes):
                f.write("%s\t%02X\t%s\n" % (file, code, " ".join("%04X" % ord(c) for c in codes[code][0])))
    write_notes(os.path.join(out, "phonetic-fonts.md"), tables)


if __name__ == "__main__":
    main()
