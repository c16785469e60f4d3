#!/usr/bin/python3
"""Reads the default skins back from what a learner sees:

    readback_test.py SKIN_DIR BUNDLE SCREENSHOT_DIR

- in each skin file (screen classes 0, 1 and 3): no two views of the main
  window overlap and each lies inside the window; the teacher's and the
  learner's wave colours stand out from their panels' ground by at least 4.5:1;
  the words bands lie between the two waves, each as wide as the waves;
- on the window tests' screenshots, every text button shows its text: the
  main window after a graded attempt on each screen class (menu buttons,
  result buttons, the panels' names), the server dialog (OK, Cancel), the
  message dialog (Yes, No), the overall result dialog (its row names) and
  the three hint pop-ups over the running main window (title, message). The
  texts are read by OCR (tesseract) and compared with the resource bundle's
  strings, or with the skin item's name where the bundle holds none.

Needs Debian's python3-pil and tesseract-ocr.
"""
import importlib.util
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

from PIL import Image, ImageOps

SKIN_DIR = BUNDLE = SHOTS = ""
SKINS = {0: "standard.qsk", 1: "standard-l.qsk", 3: "standard-m.qsk"}
MAKE_SKIN = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))),
                         "tools", "skin", "make-skin.py")

# The main window's views: its buttons, the browsers, the teacher list, the
# score fields, the result clips, the movie progress bar, the four panels, the
# recording image and the panels' names. The busy sign and bar lie over the
# content browser on purpose; the idle image shares the recording image's place.
VIEWS = [1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 87, 15, 55, 16, 17, 18, 23, 24, 25, 26, 27,
         3, 5, 35, 28, 29, 30, 31, 32, 88, 89, 90, 91, 81, 19, 20, 21, 22, 33, 98, 99, 100, 101]
MENU_BUTTONS = {6: "137", 7: "139", 8: "138"}      # skin item -> the menu whose pop-up it opens
NAMED_BY_SKIN = [23, 24, 25, 26, 27, 98, 99, 100, 101]  # result buttons and panel names: the item's name
TEACHER_WAVE, TEACHER_PANEL, LEARNER_WAVE, LEARNER_PANEL = 59, 20, 62, 19
TEACHER_WORDS, LEARNER_WORDS = 21, 22  # the words bands, drawn at their waves' pixel positions
# Each result button with the score field and the result clip of its dimension (the program
# writes overall, pronunciation, pitch, timing and intensity into the fields of items 28, 29,
# 30, 32 and 31, and plays the clips of pronunciation, pitch, timing and intensity at 88-91).
RESULT_ROWS = {"overall": (23, 28, None), "pronunciation": (24, 29, 88), "pitch": (25, 30, 89),
               "intensity": (26, 31, 91), "timing": (27, 32, 90)}


def read_skin(path):
    """id -> dict(name, type, x, y, w, h, picture) of a skin file."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 0)[0]
    items, order, offset = {}, [], 8
    for _ in range(count):
        name = data[offset:offset + 32].split(b"\0")[0].decode("ascii")
        item_id, kind, w, h, x, y = struct.unpack_from("<6H", data, offset + 32)
        items[item_id] = dict(name=name, type=kind, w=w, h=h, x=x, y=y, picture=None)
        order.append(item_id)
        offset += 44
    # The pictures follow in record order (the default skins' ids are unique).
    for item_id in order:
        if items[item_id]["type"] & 0x11:
            length = struct.unpack_from("<I", data, offset)[0]
            items[item_id]["picture"] = Image.open(io.BytesIO(data[offset + 4:offset + 4 + length])).convert("RGB")
            offset += 4 + length
    return items


def relative_luminance(rgb):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((relative_luminance(a), relative_luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def letters(text):
    return re.sub(r"[^a-z]", "", text.lower())


def ocr(image, box, expected, block=False):
    """The texts tesseract reads in box (left, top, width, height) of the image,
    tried with a few insets (to drop a button's border) until one reads as
    expected (letters compared, case ignored); one line, or a block of lines.
    One thread: tesseract's own threads only slow it down on a busy machine."""
    left, top, w, h = box
    readings = []
    environment = dict(os.environ, OMP_THREAD_LIMIT="1")
    with tempfile.TemporaryDirectory() as folder:
        for inset in (3, 2, 4, 0):
            crop = image.crop((left + inset, top + inset, left + w - inset, top + h - inset)).convert("L")
            crop = crop.resize((crop.width * 4, crop.height * 4), Image.LANCZOS)
            histogram = crop.histogram()
            if sum(i * n for i, n in enumerate(histogram)) / max(1, sum(histogram)) < 128:
                crop = ImageOps.invert(crop)  # light text on a dark button
            crop = ImageOps.expand(ImageOps.autocontrast(crop), 40, fill=255)
            path = os.path.join(folder, "crop.png")
            crop.save(path)
            result = subprocess.run(["tesseract", path, "stdout", "--psm", "6" if block else "7", "-l", "eng"],
                                    capture_output=True, text=True, check=False, env=environment)
            readings.append(result.stdout.strip())
            if letters(readings[-1]) == letters(expected):
                break
    return readings


class Bundle:
    def __init__(self, path):
        with zipfile.ZipFile(path) as archive:
            self.menus = ElementTree.fromstring(archive.read("menus.xml"))
            self.dialogs = ElementTree.fromstring(archive.read("dialogs.xml"))

    def menu(self, menu_id):
        return self.menus.find(f"./menu[@id='{menu_id}']/popup").get("text")

    def control(self, dialog_id, control_id):
        return self.dialogs.find(f"./dialog[@id='{dialog_id}']/control[@id='{control_id}']").get("text")


class SkinReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bundle = Bundle(BUNDLE)
        cls.skins = {c: read_skin(os.path.join(SKIN_DIR, f)) for c, f in SKINS.items()}

    def assertShows(self, image, box, expected, where, block=False):
        readings = ocr(image, box, expected, block)
        self.assertIn(letters(expected), [letters(r) for r in readings],
                      f"{where}: expected {expected!r}, read {readings}")

    def test_views_never_overlap_and_stay_in_the_window(self):
        for screen_class, items in self.skins.items():
            window = items[0]
            rects = {i: (items[i]["x"], items[i]["y"], items[i]["w"], items[i]["h"]) for i in VIEWS}
            for i, (x, y, w, h) in rects.items():
                self.assertTrue(w > 0 and h > 0 and x + w <= window["w"] and y + h <= window["h"],
                                f"class {screen_class}: {items[i]['name']} {rects[i]} outside the window")
            for a in VIEWS:
                for b in VIEWS:
                    if a >= b:
                        continue
                    ax, ay, aw, ah = rects[a]
                    bx, by, bw, bh = rects[b]
                    overlap = min(ax + aw, bx + bw) > max(ax, bx) and min(ay + ah, by + bh) > max(ay, by)
                    self.assertFalse(overlap, f"class {screen_class}: {items[a]['name']} {rects[a]} overlaps "
                                              f"{items[b]['name']} {rects[b]}")

    def test_each_score_and_clip_stands_beside_its_result_button(self):
        for screen_class, items in self.skins.items():
            for dimension, row in RESULT_ROWS.items():
                button = items[row[0]]
                for item in (i for i in row[1:] if i is not None):
                    middle = items[item]["y"] + items[item]["h"] / 2
                    self.assertTrue(button["y"] <= middle <= button["y"] + button["h"] and items[item]["x"] > button["x"],
                                    f"class {screen_class}: {items[item]['name']} is not beside the {dimension} button")

    def test_words_bands_lie_between_the_waves_as_wide_as_they(self):
        # Each word is drawn at its wave's x: a narrower band cuts the sentence off. Top to bottom:
        # teacher wave, teacher's words, the learner's band joining them, learner wave.
        for screen_class, items in self.skins.items():
            order = [TEACHER_PANEL, TEACHER_WORDS, LEARNER_WORDS, LEARNER_PANEL]
            for item in order[1:]:
                self.assertEqual((items[item]["x"], items[item]["w"]),
                                 (items[TEACHER_PANEL]["x"], items[TEACHER_PANEL]["w"]),
                                 f"class {screen_class}: {items[item]['name']} is not as wide as the waves")
            for upper, lower in zip(order, order[1:]):
                gap = items[lower]["y"] - (items[upper]["y"] + items[upper]["h"])
                self.assertIn(gap, (0, 1), f"class {screen_class}: {items[lower]['name']} does not follow "
                                           f"{items[upper]['name']}")

    def test_waves_stand_out_from_their_panels(self):
        for screen_class, items in self.skins.items():
            for wave, panel in ((TEACHER_WAVE, TEACHER_PANEL), (LEARNER_WAVE, LEARNER_PANEL)):
                colour = (items[wave]["x"], items[wave]["y"], items[wave]["w"])  # red, green, blue
                picture = items[panel]["picture"]
                ground = picture.getpixel((picture.width // 2, picture.height // 2))
                self.assertGreaterEqual(contrast(colour, ground), 4.5,
                                        f"class {screen_class}: {items[wave]['name']} {colour} on {ground}")

    def test_main_window_after_a_graded_attempt_names_its_buttons_and_panels(self):
        for screen_class, items in self.skins.items():
            shot = Image.open(os.path.join(SHOTS, f"main-scored-{screen_class}.png")).convert("RGB")
            expected = {item: self.bundle.menu(menu) for item, menu in MENU_BUTTONS.items()}
            expected.update({item: items[item]["name"] for item in NAMED_BY_SKIN})
            for item, text in expected.items():
                box = (items[item]["x"], items[item]["y"], items[item]["w"], items[item]["h"])
                self.assertShows(shot, box, text, f"class {screen_class} item {item}")

    def test_dialog_buttons_show_their_texts(self):
        server = Image.open(os.path.join(SHOTS, "serverdlg.png")).convert("RGB")
        items = self.skins[0]
        for item, control in ((49, "1"), (50, "2")):
            box = (items[item]["x"], items[item]["y"], items[item]["w"], items[item]["h"])
            self.assertShows(server, box, self.bundle.control("131", control), f"server dialog item {item}")
        question = Image.open(os.path.join(SHOTS, "msgdlg-question.png")).convert("RGB")
        for control, box in (("1054", (84, 148, 56, 24)), ("1055", (150, 148, 56, 24))):
            self.assertShows(question, box, self.bundle.control("131", control), f"message dialog {control}")

    def test_overall_result_dialog_names_its_rows(self):
        shot = Image.open(os.path.join(SHOTS, "result-all.png")).convert("RGB")
        # Left of the places where the dialog writes each score.
        for name, top, bottom in (("Pronunciation", 99, 126), ("Pitch", 145, 172), ("Timing", 192, 219),
                                  ("Intensity", 237, 264), ("Overall", 274, 301)):
            self.assertShows(shot, (4, top, 102, bottom - top), name, f"overall result row {name}")

    def test_hints_show_their_messages(self):
        # Each hint pop-up over the running main window (tests/app/shell/MainWindowRun_test.cpp):
        # its title and its message, as the skin's picture of it gives them (tools/skin/make-skin.py).
        source = importlib.util.spec_from_file_location("make_skin", MAKE_SKIN)
        make_skin = importlib.util.module_from_spec(source)
        source.loader.exec_module(make_skin)
        for item, name in ((92, "hint-noisy.png"), (93, "hint-pardon.png"), (96, "hint-popsound-main.png")):
            shot = Image.open(os.path.join(SHOTS, name)).convert("RGB")
            title, message = make_skin.NOTICES[item]
            self.assertShows(shot, make_skin.NOTICE_TITLE, title, f"{name} title")
            self.assertShows(shot, make_skin.NOTICE_MESSAGE, message, f"{name} message", block=True)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    if not shutil.which("tesseract"):
        sys.exit("tesseract is missing: bash tools/setup.sh installs tesseract-ocr")
    SKIN_DIR, BUNDLE, SHOTS = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
