#!/usr/bin/python3
"""Reads back every screen that tools/shell/every-screen-kelo.py saved:

    screens_readback_test.py SCREENS_DIR

SCREENS_DIR/screens.json lists the screens (name, picture, the texts it must
show, its disabled controls by label or by box, the boxes read elsewhere, and
whether it shows a weak item); a screen size's own run keeps its screens in a
subfolder (SCREENS_DIR/1024x768/screens.json), read back the same way. For
each screen:
- its texts are read by OCR (tesseract): each text the screen must show is
  read, and every screen shows some text;
- each word that OCR finds (on a picture with its contrast stretched, so faint
  text is found too) stands out from the background drawn around it by at
  least 4.5:1 (the contrast of text against its ground that a reader needs):
  the background is the box's commonest colour, the text the box's colour
  farthest from it. A disabled control's label is greyed out on purpose and
  exempt, as accessibility guidelines exempt inactive controls;
- a word in a box that is read elsewhere is not measured here: a moving
  picture (the result clips beside low scores, whose bars OCR may take for
  letters, caught in any frame) or a window over this one that has a screen
  of its own;
- a screen that shows a weak item has text in the weak items' red.

Needs Debian's python3-pil and tesseract-ocr.
"""
import collections
import concurrent.futures
import json
import os
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))), "tools", "shell"))
from readback_test import contrast  # noqa: E402  (the skins' read-back: one contrast formula)
from screen_words import letters, ocr_words, unread  # noqa: E402  (the run's own OCR reading)

SCREENS = ""
MIN_CONTRAST = 4.5
MIN_CONFIDENCE = 70
# A shorter word ("is", "ii") is mostly one-pixel stems, which antialiasing never draws in the
# text's full colour: its measure says more about the face than about the colours.
MIN_LETTERS = 3
# The weak items' red (app/dialogs/ResultDrawing.h), and the pixels of it that a written word has.
WEAK_RED = (156, 44, 44)
MIN_WEAK_PIXELS = 12


def inside(box, area):
    """Whether the middle of box (left, top, right, bottom) lies in area (x, y, w, h)."""
    x, y = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    return area[0] <= x < area[0] + area[2] and area[1] <= y < area[1] + area[3]


def text_contrast(image, box):
    """The contrast of the text in box against the background drawn there."""
    pixels = list(image.crop(box).convert("RGB").getdata())
    ground = collections.Counter(pixels).most_common(1)[0][0]
    ink = max(pixels, key=lambda p: contrast(p, ground))
    return contrast(ink, ground), ink, ground


class ScreensReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screens = []
        for folder in [SCREENS] + sorted(os.path.join(SCREENS, d) for d in os.listdir(SCREENS)):
            manifest = os.path.join(folder, "screens.json")
            if not os.path.isfile(manifest):
                continue
            prefix = os.path.relpath(folder, SCREENS)
            with open(manifest, encoding="utf-8") as f:
                for screen in json.load(f):
                    screen["path"] = os.path.join(folder, screen["file"])
                    if prefix != ".":
                        screen["name"] = f"{prefix}/{screen['name']}"
                    cls.screens.append(screen)
        # The screens read a few at a time (tesseract on one thread each).
        images = {screen["name"]: Image.open(screen["path"]).convert("RGB") for screen in cls.screens}
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
            read = dict(zip(images, pool.map(ocr_words, images.values())))
        cls.words = {name: (images[name], read[name]) for name in images}

    def test_the_run_saved_its_screens(self):
        self.assertGreater(len(self.screens), 0)

    def test_each_screen_shows_its_texts(self):
        for screen in self.screens:
            with self.subTest(screen=screen["name"]):
                _, words = self.words[screen["name"]]
                read = letters(" ".join(w[0] for w in words))
                self.assertTrue(read, f"{screen['name']}: no text read")
                self.assertFalse(unread(words, screen["texts"]), f"{screen['name']}: not read; read {read!r}")

    def test_text_stands_out_from_its_background(self):
        for screen in self.screens:
            with self.subTest(screen=screen["name"]):
                image, words = self.words[screen["name"]]
                disabled = screen.get("disabled", {})
                labels = {letters(word) for label in disabled.get("labels", ()) for word in label.split()}
                faint = []
                for text, confidence, box in words:
                    if confidence < MIN_CONFIDENCE or len(letters(text)) < MIN_LETTERS:
                        continue
                    if letters(text) in labels or any(inside(box, area) for area in disabled.get("boxes", ())):
                        continue
                    if any(inside(box, area) for area in screen.get("elsewhere", ())):
                        continue
                    ratio, ink, ground = text_contrast(image, box)
                    if ratio < MIN_CONTRAST:
                        faint.append(f"{text!r} at {box}: {ratio:.2f}:1 ({ink} on {ground})")
                self.assertFalse(faint, f"{screen['name']}: text below {MIN_CONTRAST}:1: " + "; ".join(faint))

    def test_a_weak_item_is_written_in_red(self):
        for screen in self.screens:
            if not screen.get("weak"):
                continue
            with self.subTest(screen=screen["name"]):
                image, _ = self.words[screen["name"]]
                red = sum(1 for pixel in image.getdata() if pixel == WEAK_RED)
                self.assertGreaterEqual(red, MIN_WEAK_PIXELS, f"{screen['name']}: no weak item in red")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SCREENS = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
