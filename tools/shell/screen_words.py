"""The words of a screen as OCR (tesseract) reads them: for the every-screen run, which waits for
a page's own text before it saves the screen, and for its read-back
(tests/tools/skin/screens_readback_test.py).

Needs Debian's python3-pil and tesseract-ocr.
"""
import os
import re
import subprocess
import tempfile

from PIL import Image, ImageOps


def letters(text):
    """The text's letters and digits, lower case: what is compared of a text OCR read."""
    return re.sub(r"[^a-z0-9]", "", text.lower())


def ocr_words(image):
    """(text, confidence, (left, top, right, bottom)) of the words tesseract finds, in the
    picture's own pixels. The picture is read twice, as it is and inverted (light text on a
    dark ground), grey, contrast stretched and enlarged threefold; one thread for tesseract (its
    own threads only slow it down on a busy machine)."""
    scale = 3
    grey = ImageOps.autocontrast(image.convert("L"))
    words = []
    environment = dict(os.environ, OMP_THREAD_LIMIT="1")
    with tempfile.TemporaryDirectory() as folder:
        for variant in (grey, ImageOps.invert(grey)):
            path = os.path.join(folder, "screen.png")
            variant.resize((variant.width * scale, variant.height * scale), Image.LANCZOS).save(path)
            result = subprocess.run(["tesseract", path, "stdout", "--psm", "11", "-l", "eng", "tsv"],
                                    capture_output=True, text=True, check=False, env=environment)
            for line in result.stdout.splitlines()[1:]:
                fields = line.split("\t")
                if len(fields) < 12 or not fields[11].strip():
                    continue
                left, top, width, height = (int(v) // scale for v in fields[6:10])
                words.append((fields[11].strip(), float(fields[10]),
                              (left, top, left + max(1, width), top + max(1, height))))
    return words


def unread(words, texts):
    """The texts (in order) whose letters the words read do not hold."""
    read = letters(" ".join(w[0] for w in words))
    return [text for text in texts if letters(text) not in read]
