#!/usr/bin/env python3
"""Checks the English training labels made from flite's phones: the dictionary's own phonemes
timed by flite's phones (prepare_english.dictionary_truth)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prepare_english  # noqa: E402


def phones(*items):
    """flite's phone list with end times 0.1 s apart."""
    return [(name, 0.1 * (i + 1)) for i, name in enumerate(items)]


class DictionaryTruth(unittest.TestCase):
    def test_er_and_post_vocalic_r_take_the_dictionary_phonemes(self):
        # "teacher car": flite's er and r; the dictionary writes the unstressed er as R and the
        # post-vocalic r as c. A pause between the words becomes "_".
        text, times = prepare_english.dictionary_truth(
            [["tiCR"], ["kAc"]], phones("pau", "t", "iy", "ch", "er", "pau", "k", "aa", "r", "pau"), 0.0)
        self.assertEqual(text, "tiCR _ kAc")
        self.assertEqual(times.split(), ["0.100:0.200", "0.200:0.300", "0.300:0.400", "0.400:0.500",
                                         "0.600:0.700", "0.700:0.800", "0.800:0.900"])

    def test_the_fitting_pronunciation_of_several_is_chosen(self):
        text, times = prepare_english.dictionary_truth([["@", "e"], ["bUk"]], phones("ey", "b", "uh", "k"), 0.0)
        self.assertEqual(text, "e bUk")  # the exact vowel before another vowel
        self.assertEqual(len(times.split()), 4)

    def test_phones_that_fit_no_pronunciation_give_no_labels(self):
        cases = [
            ([["kAt"]], phones("t", "aa", "t")),         # another consonant
            ([["kAt"]], phones("k", "aa", "t", "s")),    # a phone too many
            ([["kAt"], ["Ap"]], phones("k", "aa", "t")),  # a word left unsaid
        ]
        for prons, said in cases:
            with self.subTest(prons=prons):
                self.assertEqual(prepare_english.dictionary_truth(prons, said, 0.0), (None, None))


if __name__ == "__main__":
    unittest.main()
