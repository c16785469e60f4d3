#!/usr/bin/env python3
"""Checks the three mappings against mapping_cases.tsv, and that the cases
use every phoneme of the target sets."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import make_english  # noqa: E402
import make_japanese  # noqa: E402
import make_mandarin  # noqa: E402
import qdict  # noqa: E402

QEP4 = "iIE{AOuUV@3ReoYWy" + "bdfghjklmnprcstvwzDNTSZCJ"
QCP = "iuaoE@RyeWOAPMNQYvGTwBDV{IJKLH}[UF<>X]()" + "bpdtgkfhsSxrjqZCzcmnl#"
QJP = "aeiou" + "bpdtXYgkfhcsCrjZzmnNMw#"


def cases(language):
    return [(src, expected) for lang, src, expected in qdict.read_table("mapping_cases.tsv")
            if lang == language]


def written(syllables, with_stress=True):
    return " ".join(ph + st if with_stress else ph for ph, st in syllables)


class Mappings(unittest.TestCase):
    def check_all(self, language, convert, phonemes, with_stress=True):
        used = set()
        for src, expected in cases(language):
            with self.subTest(source=src):
                got = convert(src)
                self.assertIsNotNone(got)
                self.assertEqual(written(got, with_stress), expected)
                used.update("".join(ph for ph, _ in got))
        self.assertEqual(sorted(set(phonemes) - used), [], "phonemes without a test case")

    def test_english(self):
        phone_map, onsets = make_english.load_phone_map(), make_english.load_onsets()
        self.check_all("english",
                       lambda s: make_english.to_qep4(make_english.syllabify(s.split(), onsets), phone_map),
                       QEP4)

    def test_mandarin(self):
        pinyin = make_mandarin.PinyinMap()
        self.check_all("mandarin", pinyin.reading, QCP)

    def test_japanese(self):
        kana = make_japanese.KanaMap()
        self.check_all("japanese", kana.syllables, QJP, with_stress=False)

    def test_unmapped_input_is_refused(self):
        pinyin, kana = make_mandarin.PinyinMap(), make_japanese.KanaMap()
        self.assertIsNone(pinyin.reading("hm2"))
        self.assertIsNone(pinyin.reading("ma"))      # no tone
        self.assertIsNone(kana.syllables("ー"))      # a long vowel with nothing before it
        self.assertIsNone(kana.syllables("ABC"))
        self.assertIsNone(make_english.to_qep4([["AX"]], make_english.load_phone_map()))

    def test_marked_pinyin_of_the_frequency_table(self):
        for marked, numbered in [("zhuó", "zhuo2"), ("lǜ", "lv4"), ("nǚ", "nv3"), ("me", "me5"),
                                 ("xíng", "xing2"), ("ā", "a1"), ("lüè", "lve4")]:
            self.assertEqual(make_mandarin.numbered_pinyin(marked), numbered)

    def test_character_readings_follow_the_frequency_table(self):
        table = {"么": ["me5", "mo2", "ma5", "yao1"], "任": ["ren4", "ren2"], "几": ["ji3", "ji1"],
                 "着": ["zhe5", "zhuo2"], "只": ["zhi1", "zhi3"]}
        order = make_mandarin.CharacterOrder(table, ["麼", "任", "几", "幾", "著", "只", "隻", "怎"],
                                             [("只", "zhi3")])
        cases = [
            ("麼", [("ma2", None), ("me5", None), ("mo2", None)], ["me5", "mo2", "ma2"]),  # under 么
            ("任", [("ren2", None), ("ren4", None)], ["ren4", "ren2"]),
            ("著", [("zhu4", 100.0), ("zhe5", 0.0), ("zhao2", 0.0)], ["zhe5", "zhu4"]),  # zhe revived
            ("几", [("ji1", None), ("ji3", 0.0)], ["ji1"]),  # ji3 is 幾's, not revived
            ("只", [("zhi3", None), ("zhi1", None)], ["zhi3", "zhi1"]),  # named first reading
            ("怎", [("ze3", None), ("zen3", None)], ["ze3", "zen3"]),  # not in the table: as given
        ]
        for character, readings, expected in cases:
            with self.subTest(character=character):
                self.assertEqual([r for r, _ in order.order(character, readings)], expected)

    def test_tables_map_into_their_sets(self):
        for _, qep in qdict.read_table("arpabet_qep4.tsv"):
            self.assertIn(qep, QEP4)
        for kind, _, qcp in qdict.read_table("pinyin_qcp.tsv"):
            self.assertTrue(set(qcp) <= set(QCP), qcp)
            if kind == "alone":
                self.assertEqual(len(qcp), 2)
        for _, qjp in qdict.read_table("kana_qjp.tsv"):
            self.assertTrue(set(qjp) <= set(QJP) and 1 <= len(qjp) <= 3, qjp)

    def test_refused_pronunciations_are_counted(self):
        counts = qdict.Counts("test")
        d = qdict.Dictionary("EN_QEP4", counts)
        self.assertFalse(d.add(b"LONG", [("bA", "1")] * 31))
        self.assertFalse(d.add(b"X" * 255, [("bA", "1")]))
        self.assertFalse(d.add(b"TOKEN", [("b" * 127, "0")]))
        for k in range(31):
            d.add(b"MANY", [("b" * (k + 1) + "A", "1")])
        self.assertEqual(len(d.words[b"MANY"]), 30)
        self.assertEqual(sum(counts.left_out.values()), 4)
        self.assertTrue(d.add(b"MANY", [("bA", "1")]))  # one it has already


if __name__ == "__main__":
    unittest.main()
