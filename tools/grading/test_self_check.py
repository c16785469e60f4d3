#!/usr/bin/env python3
"""Checks the self-check's own known errors: each minimal pair is one as flite says it, and every
stressed vowel has a far and a neighbouring vowel to be said as."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import self_check  # noqa: E402
from synthetic_lists import speechdata  # noqa: E402

# flite's vowel phones (US English).
FLITE_VOWELS = {"iy", "ih", "eh", "ae", "ah", "aa", "ao", "uw", "uh", "er", "ow", "ey", "ay", "aw", "oy", "ax"}


class MinimalPairs(unittest.TestCase):
    @unittest.skipUnless(shutil.which("flite"), "flite is not installed")
    def test_each_pair_differs_in_one_vowel_as_flite_says_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "word.wav")

            def said(word):
                return [p for p, _ in speechdata.flite(word, "slt", wav, durations=True) if p != "pau"]

            for word, partner in self_check.MINIMAL_PAIRS:
                with self.subTest(pair=(word, partner)):
                    a, b = said(word), said(partner)
                    self.assertEqual(len(a), len(b), (a, b))
                    differ = [(x, y) for x, y in zip(a, b) if x != y]
                    self.assertEqual(len(differ), 1, (a, b))
                    self.assertLessEqual(set(differ[0]), FLITE_VOWELS, (a, b))


class VowelSwaps(unittest.TestCase):
    def test_every_stressed_vowel_has_another_to_be_said_as(self):
        # A vowel the swaps miss would stop the whole self-check with a KeyError.
        for table in (self_check.VOWEL_SWAP, self_check.NEIGHBOUR_SWAP):
            with self.subTest(table=sorted(table)[:3]):
                self.assertEqual(set(table), set(self_check.VOWELS))
                self.assertTrue(all(a != b for a, b in table.items()))

    def test_the_stressed_vowel_is_replaced_whole(self):
        # espeak-ng phoneme words: the vowel after the stress mark, a diphthong as one vowel; a word
        # without a stressed vowel stays as it is (None).
        cases = [("b'i:t", "b'A:t", "b'It"), ("k'at", "k'i:t", "k'Vt"), ("h'aUs", "h'i:s", "h'A:s"),
                 ("@b,aUt", "@b,i:t", "@b,A:t"), ("D@", None, None)]
        for word, far, near in cases:
            with self.subTest(word=word):
                self.assertEqual(self_check.swap_vowel(word), far)
                self.assertEqual(self_check.swap_vowel(word, self_check.NEIGHBOUR_SWAP), near)


if __name__ == "__main__":
    unittest.main()
