#!/usr/bin/python3
"""The README's pictures, each a screen of the every-screen run (tools/shell/every-screen-kelo.py):

    readme-pictures.py SCREENS_DIR           # copies the run's screens to docs/
    readme-pictures.py --check SCREENS_DIR   # checks the README's pictures against the run

SCREENS_DIR is the run's folder (`bash tools/run.sh --every-screen DIR`, its screens.json). The
check (CTest tools_readme_pictures, after tools_run_every_screen) fails when the README shows a
picture that PICTURES does not name, or PICTURES one that the README does not show, when a
picture's screen is not in the run, and when a picture is not of its screen's size or does not
show the texts that the run requires of that screen (read by OCR, as the run reads its screens):
an older screen of the program, or another one, is caught there.
"""
import json
import os
import re
import shutil
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from screen_words import ocr_words, unread  # noqa: E402

# The README's pictures (in docs/) and the every-screen run's screen each one is.
PICTURES = {
    "practice-window.png": "lesson1-main",
    "view-pronunciation.png": "lesson3-pronunciation",
    "view-pitch.png": "lesson1-pitch",
    "view-intensity.png": "lesson3-intensity",
    "view-timing.png": "lesson1-timing",
    "sound-check.png": "wizard-1",
}


def readme_pictures():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return re.findall(r"!\[[^\]]*\]\(docs/([^)]+)\)", f.read())


def screens(folder):
    with open(os.path.join(folder, "screens.json"), encoding="utf-8") as f:
        return {screen["name"]: screen for screen in json.load(f)}


def copy(folder):
    shown = screens(folder)
    for picture, name in PICTURES.items():
        shutil.copyfile(os.path.join(folder, shown[name]["file"]), os.path.join(ROOT, "docs", picture))
        print(f"readme-pictures: docs/{picture} <- {name}")
    return 0


def check(folder):
    problems = []
    in_readme = readme_pictures()
    problems += [f"the README shows docs/{p}, which is no screen of the run" for p in in_readme if p not in PICTURES]
    problems += [f"docs/{p} is not shown in the README" for p in PICTURES if p not in in_readme]
    shown = screens(folder)
    for picture, name in PICTURES.items():
        if name not in shown:
            problems.append(f"docs/{picture}: the run has no screen {name}")
            continue
        run = Image.open(os.path.join(folder, shown[name]["file"]))
        readme = Image.open(os.path.join(ROOT, "docs", picture)).convert("RGB")
        if readme.size != run.size:
            problems.append(f"docs/{picture} is {readme.size}, the screen {name} {run.size}")
            continue
        missing = unread(ocr_words(readme), shown[name]["texts"])
        if missing:
            problems.append(f"docs/{picture} does not show {missing}, which the screen {name} shows")
        print(f"readme-pictures: docs/{picture} checked against {name}")
    for problem in problems:
        print(f"readme-pictures: {problem}", file=sys.stderr)
    return 1 if problems else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) == 2 and not argv[1].startswith("-"):
        return copy(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
