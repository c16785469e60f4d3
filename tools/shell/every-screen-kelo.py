#!/usr/bin/python3
"""Opens every screen of the program as a learner does, on the current X display:

    every-screen-kelo.py [--small] PROGRAM_FOLDER OUT_DIR SERVER_LOG SINK PROGRAM_LOG LOCK_FOLDER

The program (PROGRAM_FOLDER/Kelo) records from the PulseAudio source named by
PULSE_SOURCE, the monitor of the null sink SINK. Everything goes through the
screen: clicks at the skin's places and keys (xdotool), never the program's
insides. KELO_INSTALL_SETTINGS names the installer (kelo-install-settings),
which the start without a server runs, and KELO_HELP_ADDRESS the help page it
installs again afterwards. --small is the run on a small screen (1024 x 768):
the steps whose look depends on the screen, not those that only repeat one
(below).

1. A request to quit (SIGTERM) over each modal dialog: About (Help menu), the
   Sound Check Wizard (Tools menu) and, at the end, the Overall view after a
   graded attempt. Each time the program ends with 0, and its one-copy lock in
   LOCK_FOLDER is free; the time it took is printed (on an idle machine well
   under 2 s; only a hang, past the scaled ceiling, fails the run). Not on the
   small screen.
2. The start with the home server down: the page names the server and says
   what to do, under the server dialog; the server dialog refuses a bad
   address and takes the right one, which brings the home page.
3. In each of the four demo lessons: the lesson link followed, a synthesised
   learner recorded and graded, then every detail view (Pronunciation, Pitch,
   Intensity, Timing) and the Overall view opened and closed; the Mandarin and
   Japanese learners say a sound wrong, so their Pronunciation views show a
   weak item in red. After the first lesson the File, Tools and Help menus,
   About and the wizard through all its pages with its notice on leaving, the
   tips page of a red sound, the word-and-phoneme view (Ctrl+Alt+Q; a click
   and Escape in it close only the view) and a second copy of the program,
   which says that Kelo runs already and ends. On the small screen lesson 2 is
   left out, and lessons 3 and 4 open their Pronunciation views only.
4. A noisy attempt in a movie-driven lesson: lesson 2's page with automatic
   recording allowed, a lesson movie on the program's movie port (a client of
   this run) that starts the recording, and the learner's sentence over loud
   noise that goes on; the noisy-recording hint comes and its OK closes it
   (the hints' places depend on the screen).

Each dialog closes with Escape. The steps in PENDING wait for a change of the
program (the reason given): they are left out until it is in, when their
line goes; KELO_EVERY_SCREEN_PENDING=all (or their names, comma-separated)
runs them before, to try them.

Each screen is saved as OUT_DIR/<name>.png; OUT_DIR/screens.json lists them
with the texts that the screen must show, its disabled controls, the boxes
read elsewhere (the moving result clips, a window over it with a screen of its
own) and whether it shows a weak item (tests/tools/skin/screens_readback_test.py
reads them back). A toolkit
assertion in the program's log (PROGRAM_LOG, level 5) fails the run. Exit code
0 when every step held; a failing step saves the screen as OUT_DIR/failed.png
and shows the logs.
"""
import importlib.util
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ElementTree
import zipfile

from PIL import ImageChops, ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("demo_loop", os.path.join(HERE, "demo-loop-kelo.py"))
loop = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(loop)
sys.path.insert(0, HERE)
from screen_words import ocr_words, unread  # noqa: E402

RECORD, STOP, CONTENT, HOME, SERVER = 17, 18, 3, 13, 87
FILE_MENU, TOOLS_MENU, HELP_MENU = 6, 7, 8
RESULT_BUTTONS = {"overall": 23, "pronunciation": 24, "pitch": 25, "intensity": 26, "timing": 27}
SCORE_FIELDS = (28, 29, 30, 32, 31)
# The demo lessons (data/demo/sentences.tsv) and a learner for each: espeak-ng's voice and text,
# and words that the Pronunciation view shows without scrolling.
# The Mandarin learner says the first syllable's o as a (wa3 for wo3), the Japanese learner the
# first word's k as ch (ちょう for きょう): each Pronunciation view shows a weak item in red.
LESSONS = [
    (1, "en-us", "Good morning, how are you today?", ["Good", "morning"]),
    (2, "en-us", "I would like a cup of tea, please.", ["would", "like"]),
    (3, "cmn-latn-pinyin", "wa3 shi4 xue2 sheng1", []),
    # The particle は is said "wa", as the page teaches (espeak-ng would read the kana "ha").
    (4, "ja", "ちょう わ いい てんき です ね", []),
]
WEAK_LESSONS = (3, 4)
# The steps that wait for a change of the program, and what they wait for.
PENDING = {
}
# The noisy attempt's lesson: lesson 2's page with automatic recording allowed, served beside the
# demo lessons while the step runs (the server puts its own address for @LESSON_SERVER@); the
# noisy-recording hint comes after 10 s of speech without an end (its title, skin image 92).
NOISY_PAGE_FOLDER = "every-screen-movie"
NOISY_PAGE = ('<!DOCTYPE html>\n<html><head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8">'
              "<title>Lesson 2 with its movie</title></head><body><p>The lesson movie records you.</p>\n"
              '<xml id="Kelo"><KeloApplication><Components><AllowAutoRecord/>'
              '<TeacherPerformer Type="Both" OWVUrl="http://@LESSON_SERVER@/lesson2/s1.owv" PlayTimes="999"/>'
              '<StudentPerformer RecordTimes="999" RecordRequired="false"/></Components></KeloApplication></xml>\n'
              "</body></html>\n")
NOISY_HINT_SECONDS = 10
NOISY_HINT_TEXTS = ["Too much noise"]
# Skin items: the four result clips (moving pictures beside low scores), the hints' OK.
RESULT_CLIPS = (88, 89, 90, 91)
HINT_OK = 94
QUIT_SECONDS = 2.0
# A screen counts as drawn once two grabs this far apart are alike.
SETTLE_SECONDS = 0.3
# The sound column of the Pronunciation view: pixels right of a sound's leftmost red pixel that
# still lie in its glyph, left of the score column.
SOUND_GLYPH_PIXELS = 12
# The controls disabled where the screens are saved (greyed out): in the main window after a
# graded attempt the teacher list (one teacher) and Stop, by their skin items; in the wizard Back
# on the first page and Finish before the noise check, by their labels.
TEACHER_LIST = 5
# Before a lesson is open (the start without a server) the practice buttons (Teacher, Slow, You,
# Record, Stop) and the result buttons are disabled too.
PRACTICE_BUTTONS = (15, 55, 16, 17, STOP)
NO_LESSON_DISABLED = (TEACHER_LIST, *PRACTICE_BUTTONS, *RESULT_BUTTONS.values())
WIZARD_DISABLED = {1: ("Back",), 4: ("Finish",)}
STARTED = time.monotonic()


def visible_windows(pid):
    """Window id -> (x, y, w, h) of the program's visible windows."""
    ids = loop.output("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split()
    windows = {}
    for wid in ids:
        info = loop.output("xwininfo", "-id", wid)
        values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        if len(values) == 4 and values["Width"] > 20 and values["Height"] > 20:
            windows[wid] = (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                            values["Height"])
    return windows


def pending_wanted():
    """The pending steps to run anyway (KELO_EVERY_SCREEN_PENDING: "all" or names)."""
    wanted = os.environ.get("KELO_EVERY_SCREEN_PENDING", "")
    return set(PENDING) if wanted.strip() == "all" else {name.strip() for name in wanted.split(",")}


def free_port():
    """A port of 127.0.0.1 on which nothing listens (taken and given back at once)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    def __init__(self, program, out, server_log, sink, program_log, lock_folder, small=False):
        self.program, self.out, self.server_log = program, out, server_log
        self.sink, self.program_log, self.lock_folder = sink, program_log, lock_folder
        self.small = small
        self.help_address = os.environ.get("KELO_HELP_ADDRESS", "")
        self.wanted = pending_wanted()
        self.screens = []
        self.process = None
        self.skin = None
        self.bundle = Bundle(os.path.join(program, "Vdata", "en-US", "kelores.DLL"))
        self.learners = {}

    # ---- the program

    def start(self):
        try:
            self.log_offset = os.path.getsize(self.program_log)  # this copy's lines come after
        except OSError:
            self.log_offset = 0
        self.process = subprocess.Popen([os.path.join(self.program, "Kelo")])
        loop.FAILURE["stop"] = self.kill

        def running_window():
            if self.process.poll() is not None:
                loop.fail(f"the program ended early ({self.process.returncode})")
            return loop.main_window()

        window = loop.wait_for("the main window did not appear", running_window, 45)
        self.skin = loop.skin_of_window(self.program, window[2], window[3])
        loop.wait_for("the engine data did not load", lambda: self.log_has(r"<LoadVessaEngineData> engine data loaded"),
                      60)
        self.main_id = None

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def log_has(self, pattern):
        try:
            if os.path.getsize(self.program_log) < self.log_offset:
                self.log_offset = 0  # the new copy began the log afresh
            with open(self.program_log, encoding="utf-8", errors="replace") as f:
                f.seek(self.log_offset)
                return re.search(pattern, f.read()) is not None
        except OSError:
            return False

    def quit_over(self, what):
        """SIGTERM while the dialog `what` is open: the program ends with 0 in time, its lock free."""
        started = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        limit = loop.ceiling(QUIT_SECONDS)  # a hang ceiling: the time itself is only reported
        try:
            code = self.process.wait(timeout=loop.ceiling(30))
        except subprocess.TimeoutExpired:
            loop.fail(f"SIGTERM over {what}: the program kept running")
        seconds = time.monotonic() - started
        print(f"every-screen: SIGTERM over {what}: ended with {code} after {seconds:.2f} s")
        if code != 0:
            loop.fail(f"SIGTERM over {what}: the program ended with {code}, not 0")
        if seconds > limit:
            loop.fail(f"SIGTERM over {what}: the program took {seconds:.2f} s, more than {limit:.1f} s")
        for lock in os.listdir(self.lock_folder):
            if lock.startswith("VessaPreventSecondInstance-"):
                held = subprocess.run(["flock", "-n", os.path.join(self.lock_folder, lock), "true"]).returncode
                if held != 0:
                    loop.fail(f"SIGTERM over {what}: the one-copy lock {lock} is still held")
        self.process = None

    # ---- screens

    def ready(self, step):
        """Whether a step runs: it waits for no change, or is wanted anyway."""
        return step not in PENDING or step in self.wanted

    def save(self, name, box, texts=(), disabled=None, elsewhere=(), weak=False):
        """Saves the screen's box (x, y, w, h) as <name>.png with the texts it must show, the
        controls that are disabled there (greyed out, exempt from the contrast check): a dict
        of "labels" and "boxes" (x, y, w, h in the picture), the boxes read elsewhere (moving
        pictures, a window over it with a screen of its own) and whether it shows a weak item."""
        # The pointer off every window (a button under it shows its hover look), then the
        # dialog's last strokes.
        loop.move_pointer(0, 0)
        picture = self.settled(box, elsewhere)
        path = os.path.join(self.out, f"{name}.png")
        picture.save(path, "PNG")
        self.screens.append({"name": name, "file": os.path.basename(path), "texts": list(texts),
                             "disabled": disabled or {}, "elsewhere": [list(b) for b in elsewhere],
                             "weak": weak})
        print(f"every-screen: saved {name} ({time.monotonic() - STARTED:.0f} s)")

    @staticmethod
    def grab(box):
        """The screen's box (x, y, w, h) as it shows now."""
        x, y, w, h = box
        return ImageGrab.grab(xdisplay=None).crop((x, y, x + w, y + h))

    def settled(self, box, moving=()):
        """The screen's box once it stopped changing: two grabs SETTLE_SECONDS apart alike, with
        the moving pictures' boxes (x, y, w, h in the box) left out of the comparison. A box that
        keeps changing is taken as it shows when the hang ceiling's wait ends."""
        def still(picture):
            picture = picture.convert("RGB")
            for mx, my, mw, mh in moving:
                picture.paste((0, 0, 0), (mx, my, mx + mw, my + mh))
            return picture

        picture = self.grab(box)
        end = time.monotonic() + loop.ceiling(10)
        while time.monotonic() < end:
            time.sleep(SETTLE_SECONDS)
            latest = self.grab(box)
            if ImageChops.difference(still(latest), still(picture)).getbbox() is None:
                return latest
            picture = latest
        return picture

    def main_disabled(self, items=(TEACHER_LIST, STOP)):
        return {"boxes": [list(self.skin[item]) for item in items]}

    def main_elsewhere(self):
        """The result clips' places in the main window: moving pictures, caught in any frame."""
        return [self.skin[item] for item in RESULT_CLIPS if item in self.skin]

    def save_main(self, name, texts=(), elsewhere=(), disabled=(TEACHER_LIST, STOP)):
        self.save(name, loop.current_window(), texts, self.main_disabled(disabled),
                  self.main_elsewhere() + list(elsewhere))

    def new_window(self, before, what):
        """The program's window that appears after `before` (a dict of visible windows)."""
        def appeared():
            now = visible_windows(self.process.pid)
            fresh = [w for w in now if w not in before]
            return now[fresh[-1]] if fresh else None
        return loop.wait_for(f"{what} did not appear", appeared, 30)

    def gone(self, before, what):
        loop.wait_for(f"{what} did not close", lambda: set(visible_windows(self.process.pid)) <= set(before), 30)

    def press_keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "150", *keys], check=True)

    def click_at(self, x, y):
        loop.click_point(x, y)

    def open_menu(self, button, name):
        """Clicks a menu button; the pop-up's box. The pop-up is saved."""
        before = visible_windows(self.process.pid)
        loop.click(self.skin[button])
        box = self.new_window(before, f"the {name} menu")
        return before, box

    def choose(self, button, name, position, what):
        """Chooses the item at position (from 1) of a menu; the new window's box."""
        before, _ = self.open_menu(button, name)
        self.press_keys(*(["Down"] * position), "Return")
        return before, self.new_window(before, what)

    def close_by_key(self, before, box, what, key="Escape"):
        """The key on the window (its background clicked first): it closes, and only it."""
        x, y, w, h = box
        window = set(visible_windows(self.process.pid)) - set(before)
        self.click_at(x + w - 6, y + h - 6)
        self.press_keys(key)
        loop.move_pointer(0, 0)
        loop.wait_for(f"{key} did not close {what}", lambda: not window & set(visible_windows(self.process.pid)),
                      30)
        if self.process.poll() is not None:
            loop.fail(f"{key} in {what} ended the program ({self.process.returncode})")

    def close_view(self, before, box, what):
        """A dialog closed with Escape, or with its close box while Escape waits for its change."""
        if self.ready("escape"):
            self.close_by_key(before, box, what)
        else:
            self.close_dialog(before, box, what, key=None)

    def close_dialog(self, before, box, what, key="Escape"):
        """The key on the dialog, then Return (its default button); when it stays (or without a
        key), the close box at its top right corner."""
        x, y, w, h = box
        # The dialog's own windows: a tooltip that the main window shows meanwhile is no dialog.
        dialog = set(visible_windows(self.process.pid)) - set(before)

        def closed():
            return not dialog & set(visible_windows(self.process.pid))
        for key in ((key, "Return") if key else ()):
            self.click_at(x + w - 6, y + h - 6)  # its background: the keys go to it
            self.press_keys(key)
            loop.move_pointer(0, 0)
            end = time.monotonic() + 3
            while time.monotonic() < end:
                if closed():
                    return
                time.sleep(0.1)
        self.click_at(x + w - 14, y + 11)
        loop.wait_for(f"{what} did not close", closed, 30)

    # ---- the practice

    def learner(self, lesson, voice, text):
        if lesson not in self.learners:
            folder = tempfile.mkdtemp(prefix="kelo-learner-")
            speech, padded = os.path.join(folder, "speech.wav"), os.path.join(folder, "learner.wav")
            subprocess.run(["espeak-ng", "-v", voice, "-s", "140", "-w", speech, text], check=True)
            subprocess.run(["sox", speech, padded, "pad", "0.3", "0.5"], check=True)
            self.learners[lesson] = padded
        return self.learners[lesson]

    def follow_lesson(self, lesson):
        """From the home page: Tab to the lesson's link and Enter (see demo-loop-kelo.py)."""
        cx, cy, cw, ch = self.skin[CONTENT]
        page = rf"/lesson{lesson}/lesson{lesson}\.htm"
        already = loop.times_served(self.server_log, page)
        end = time.monotonic() + loop.ceiling(120)
        while loop.times_served(self.server_log, page) == already:
            if time.monotonic() > end:
                loop.fail(f"the link of lesson {lesson} was not followed")
            loop.click((cx, cy + ch - 40, cw, 20))
            self.press_keys(*(["Tab"] * lesson), "Return")
            press_end = time.monotonic() + loop.ceiling(10)
            while loop.times_served(self.server_log, page) == already and time.monotonic() < press_end:
                time.sleep(0.1)
        loop.wait_for(f"the sentence of lesson {lesson} was not fetched",
                      lambda: loop.served(self.server_log, rf"/LESSON{lesson}/S1\.OWV\?random_number="), 30)

    def graded_attempt(self, lesson, voice, text):
        fields = [self.skin[item] for item in SCORE_FIELDS]
        end = time.monotonic() + loop.ceiling(30)
        while not loop.program_capturing(self.process.pid):
            if time.monotonic() > end:
                loop.fail(f"lesson {lesson}: Record did not start a recording")
            loop.click(self.skin[RECORD])
            for _ in range(30):
                if loop.program_capturing(self.process.pid):
                    break
                time.sleep(0.1)
        subprocess.run(["paplay", f"--device={self.sink}", self.learner(lesson, voice, text)], check=True)
        loop.click(self.skin[STOP])
        loop.wait_for(f"lesson {lesson}: Stop did not end the recording",
                      lambda: loop.program_streams("source-outputs", self.process.pid) == 0, 30)
        loop.wait_for(f"lesson {lesson}: the five score fields did not fill",
                      lambda: all(loop.written(f) for f in fields), 45)
        self.save_main(f"lesson{lesson}-main")

    def go_home(self):
        before = loop.times_served(self.server_log, r"/Default_enUS\.htm")
        loop.click(self.skin[HOME])
        loop.wait_for("Home did not open the home page",
                      lambda: loop.times_served(self.server_log, r"/Default_enUS\.htm") > before, 30)
        # The page drawn before its links take keys.
        self.settled(loop.current_window(), self.main_elsewhere())

    # ---- the runs

    def quit_over_about_and_wizard(self):
        for button, name, position, what in ((HELP_MENU, "Help", 2, "About"),
                                             (TOOLS_MENU, "Tools", 1, "the Sound Check Wizard")):
            self.start()
            self.choose(button, name, position, what)
            self.quit_over(what)

    def every_screen(self):
        self.start()
        for lesson, voice, text, words in LESSONS:
            # The small screen: the views' look at one English lesson, and the Mandarin and
            # Japanese Pronunciation views (their own fonts).
            if self.small and lesson == 2:
                continue
            views = ["pronunciation"] if self.small and lesson > 2 else list(RESULT_BUTTONS)
            if lesson > 1:
                self.go_home()
            self.follow_lesson(lesson)
            self.graded_attempt(lesson, voice, text)
            for view in views:
                before = visible_windows(self.process.pid)
                loop.click(self.skin[RESULT_BUTTONS[view]])
                what = f"lesson {lesson}: the {view} view"
                box = self.new_window(before, what)
                pronunciation = view == "pronunciation"
                self.save(f"lesson{lesson}-{view}", box, words if pronunciation else (),
                          weak=pronunciation and lesson in WEAK_LESSONS)
                if pronunciation and lesson == 1 and self.ready("tips"):
                    self.tips_of_a_red_sound(box)
                self.close_view(before, box, what)
            if lesson == 1:
                self.menus_about_and_wizard()
                if self.ready("word-view"):
                    self.word_view(words)
                self.second_copy()
        # The Overall view of the last lesson, and the request to quit over it.
        before = visible_windows(self.process.pid)
        loop.click(self.skin[RESULT_BUTTONS["overall"]])
        self.new_window(before, "the Overall view")
        self.quit_over("the Overall view")

    def page_picture(self):
        """The lesson page's part of the screen (the content browser)."""
        x, y, w, h = self.skin[CONTENT]
        window = loop.current_window()
        return ImageGrab.grab(xdisplay=None).crop((window[0] + x, window[1] + y, window[0] + x + w,
                                                   window[1] + y + h))

    def menus_about_and_wizard(self):
        page = self.page_picture()
        for button, name, menu_id in ((FILE_MENU, "File", "137"), (TOOLS_MENU, "Tools", "139"),
                                      (HELP_MENU, "Help", "138")):
            before, box = self.open_menu(button, name)
            self.save(f"menu-{name.lower()}", box, self.bundle.menu_items(menu_id))
            self.press_keys("Escape")
            self.gone(before, f"the {name} menu")
        # The page where the menus were: drawn again once they closed, as it was before (the page
        # repaints in its own time, later on a slow machine).
        page_pixels = list(page.getdata())
        loop.wait_for("the lesson page was not drawn again where the menus had covered it",
                      lambda: list(self.page_picture().getdata()) == page_pixels, 30)
        self.save_main("after-menus")
        before, box = self.choose(HELP_MENU, "Help", 2, "About")
        self.save("about", box, ["Kelo"])
        if self.ready("escape"):
            self.close_by_key(before, box, "About")
        else:
            self.close_dialog(before, box, "About")
        before, box = self.choose(TOOLS_MENU, "Tools", 1, "the Sound Check Wizard")
        wizard = [w for w in visible_windows(self.process.pid) if w not in before][-1]
        for page, template in enumerate(("141", "142", "143", "144"), start=1):
            box = visible_windows(self.process.pid)[wizard]  # a page may need a larger window
            self.save(f"wizard-{page}", box, self.bundle.title(template), {"labels": WIZARD_DISABLED.get(page, ())})
            if page < 4:
                x, y, w, h = box
                shown = self.grab(box)
                self.click_at(x + w - 6, y + h - 6)
                self.press_keys("alt+n")
                # The next page laid out: the wizard's window shows something else.
                loop.wait_for(f"Next on the wizard's page {page} did not turn the page",
                              lambda: visible_windows(self.process.pid).get(wizard) != box
                              or ImageChops.difference(self.grab(box), shown).getbbox() is not None, 30)
        # Cancel (Escape) before the noise check: the wizard's notice, then the wizard ends.
        after_wizard = visible_windows(self.process.pid)
        x, y, w, h = box
        self.click_at(x + w - 6, y + h - 6)
        self.press_keys("Escape")
        notice = self.new_window(after_wizard, "the wizard's notice on leaving")
        self.save("wizard-notice", notice, ["You did not complete the background noise check"])
        self.press_keys("Escape" if self.ready("escape") else "Return")
        self.gone(before, "the Sound Check Wizard")
        # Help Menu last: it may hand the address to a browser.
        # Without one (as here) a message shows the address to copy.
        before, _ = self.open_menu(HELP_MENU, "Help")
        popup = set(visible_windows(self.process.pid)) - set(before)
        self.press_keys("Down", "Return")
        loop.wait_for("the Help menu did not close", lambda: not popup & set(visible_windows(self.process.pid)), 30)
        # The address goes to a browser, or a message shows it when none opens (the program logs
        # that); only a browser that took it leaves no window.
        end = time.monotonic() + loop.ceiling(30)
        while time.monotonic() < end and all(w in before for w in visible_windows(self.process.pid)):
            time.sleep(0.1)
        shown = visible_windows(self.process.pid)
        fresh = [w for w in shown if w not in before]
        if not fresh and self.log_has(r"<OnMenuHelpTitle> (no browser opened|help address not opened)"):
            loop.fail("no browser opened the help page, and no message showed its address")
        if fresh:
            # It names the deployment's help page (the demo's, which the demo server serves); OCR
            # does not find the address in its field, so only the words around it are read.
            self.save("help-menu", shown[fresh[-1]], ["No web browser could be opened"])
            self.close_dialog(before, shown[fresh[-1]], "the Help Menu's message",
                              "Escape" if self.ready("escape") else "Return")
        if self.help_address:
            with urllib.request.urlopen(self.help_address, timeout=loop.ceiling(30)) as page:
                if "A practice round" not in page.read().decode("utf-8", errors="replace"):
                    loop.fail(f"the help page {self.help_address} does not say how to practise")

    # ---- the steps beyond the practice

    def install(self, template):
        """The installer's settings again, with the home page at template (see tools/run.sh)."""
        help_page = [self.help_address] if self.help_address else []
        subprocess.run([os.environ["KELO_INSTALL_SETTINGS"], self.program, template, *help_page], check=True)

    def server_template(self):
        with open(self.server_log, encoding="utf-8", errors="replace") as f:
            port = f.readline().strip()
        return f"http://127.0.0.1:{port}/Default_%s.htm?", f"127.0.0.1:{port}"

    def banner_shown(self):
        """The page's status line (its light yellow ground) covers part of the page's top quarter."""
        x, y, w, h = self.skin[CONTENT]
        window = loop.current_window()
        area = ImageGrab.grab(xdisplay=None).crop((window[0] + x, window[1] + y, window[0] + x + w,
                                                   window[1] + y + h // 4))
        return sum(1 for pixel in area.convert("RGB").getdata() if pixel == (255, 244, 206)) > 2000

    def start_without_server(self):
        """The home server down at start-up: the page names it and says what to do, under the
        server dialog, which refuses a bad address and takes the right one."""
        template, server = self.server_template()
        gone = f"127.0.0.1:{free_port()}"
        print(f"every-screen: the home page on {gone}, where no server listens")
        self.install(template.replace(server, gone))
        try:
            self.start()
            main = loop.current_window()
            dialog = loop.wait_for("the server dialog did not come at start-up",
                                   lambda: next((b for b in visible_windows(self.process.pid).values()
                                                 if b != main), None), 30)
            loop.wait_for("the page did not name the server that did not answer", self.banner_shown, 30)
            # The dialog over the window has a screen of its own.
            over = (dialog[0] - main[0], dialog[1] - main[1], dialog[2], dialog[3])
            self.save_main("start-no-server", ["The Kelo server", "did not answer", "server button"], [over],
                           NO_LESSON_DISABLED)
            if self.ready("server-dialog"):
                self.server_dialog(dialog, server)
            else:
                self.quit_over("the server dialog at start-up")
        finally:
            self.install(template)

    def type_server(self, box, address):
        """The address typed into the server dialog's field in place of what it held (selected
        with Ctrl+A) and Return."""
        self.click_at(box[0] + box[2] // 2, box[1] + box[3] // 2)
        self.press_keys("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "60", address], check=True)
        self.press_keys("Return")

    def server_dialog(self, box, server):
        """The server dialog: a bad address is not taken, the dialog says why, and Escape closes
        it; the server button (the globe) opens it again, and the right server brings the home
        page."""
        before = {w: b for w, b in visible_windows(self.process.pid).items() if b != box}
        self.save("server-dialog", box, ["You cannot connect to the Kelo server now"])
        x, y, w, h = box
        asked = ImageGrab.grab(xdisplay=None).crop((x, y, x + w, y + h // 2))
        self.type_server(box, ":::")
        # The dialog stays and says in place of its question why it refused the address.
        loop.wait_for("the server dialog did not say why it refused the address",
                      lambda: ImageGrab.grab(xdisplay=None).crop((x, y, x + w, y + h // 2)) != asked, 30)
        if box not in visible_windows(self.process.pid).values():
            loop.fail("the server dialog closed on a bad address")
        self.save("server-dialog-refused", box, ["Kelo takes a server name", "cannot be used here"])
        self.close_by_key(before, box, "the server dialog")
        loop.click(self.skin[SERVER])
        box = self.new_window(before, "the server dialog from the server button")
        homes = loop.times_served(self.server_log, r"/Default_enUS\.htm")
        self.type_server(box, server)
        self.gone(before, "the server dialog")
        loop.wait_for("the server dialog's address did not bring the home page",
                      lambda: loop.times_served(self.server_log, r"/Default_enUS\.htm") > homes, 30)
        self.quit_over("the home page after the server dialog")

    def second_copy(self):
        """A second copy, started while the first runs, says that Kelo runs already and ends with 1."""
        second = subprocess.Popen([os.path.join(self.program, "Kelo")])
        try:
            box = loop.wait_for("the second copy showed no message",
                                lambda: next(iter(visible_windows(second.pid).values()), None), 45)
            first_line = self.bundle.string("109").split("\\n")[0]
            self.save("second-copy", box, [first_line])
            x, y, w, h = box
            self.click_at(x + w - 6, y + h - 6)
            self.press_keys("Escape" if self.ready("escape") else "Return")
            code = second.wait(timeout=loop.ceiling(30))
        except subprocess.TimeoutExpired:
            loop.fail("the second copy did not end after its message")
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        if code != 1:
            loop.fail(f"the second copy ended with {code}, not 1")
        if self.process.poll() is not None:
            loop.fail("the second copy ended the first")

    def tips_of_a_red_sound(self, view):
        """In the Pronunciation view: a click on a red sound opens its tips page, which Escape closes
        (the view stays)."""
        x, y, w, h = view
        picture = self.grab(view).convert("RGB")
        red = [(i % w, i // w) for i, pixel in enumerate(picture.getdata()) if pixel == (156, 44, 44)]
        if not red:
            loop.fail("the Pronunciation view shows no red sound")
        # A weak row is red in its sound, score and comment; only the sound takes the click. The
        # sounds are the leftmost red column, whichever rows are weak in this attempt.
        left = min(px for px, _ in red)
        sound = [p for p in red if p[0] < left + SOUND_GLYPH_PIXELS]
        px, py = sound[len(sound) // 2]
        before = visible_windows(self.process.pid)
        self.click_at(x + px, y + py)
        box = self.new_window(before, "the tips page of a red sound")
        loop.wait_for("the tips page was not served",
                      lambda: loop.served(self.server_log, r"/PronunciationTips/"), 30)
        texts = ["The English sound", "Say these words slowly"]
        # The web view draws the page in its own time after it was served (later on a slow machine).
        loop.wait_for("the tips page did not show its text", lambda: not unread(ocr_words(self.grab(box)), texts),
                      60)
        self.save("tips", box, texts)
        self.close_by_key(before, box, "the tips page")

    def word_view(self, words):
        """Ctrl+Alt+Q opens the word-and-phoneme view; a click and Escape in it close only it."""
        before = visible_windows(self.process.pid)
        window = loop.current_window()
        self.click_at(window[0] + 4, window[1] + window[3] - 4)  # the main window's own ground
        self.press_keys("ctrl+alt+q")
        box = self.new_window(before, "the word-and-phoneme view")
        self.save("word-view", box, words)
        self.click_at(box[0] + box[2] // 2, box[1] + box[3] // 2)
        self.close_by_key(before, box, "the word-and-phoneme view")

    def noisy_hint(self):
        """A noisy attempt in a movie-driven lesson brings the noisy-recording hint; its OK closes it.

        The hint belongs to automatic recording: the lesson movie starts it, and the end-point
        detector cuts the learner's utterances. Speech over loud background noise that goes on
        keeps the detector inside the utterance; after 10 s of it the hint shows (a manual
        recording of noise only says that Kelo could not process the speech). The page is lesson
        2's with automatic recording allowed, the movie a client on the program's movie port."""
        template, server = self.server_template()
        folder = os.path.join(self.program, "demo", NOISY_PAGE_FOLDER)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Default_enUS.htm"), "w", encoding="utf-8") as f:
            f.write(NOISY_PAGE)
        player, noise_folder = None, tempfile.mkdtemp(prefix="kelo-noise-")
        self.install(template.replace("/Default_", f"/{NOISY_PAGE_FOLDER}/Default_"))
        try:
            self.start()
            movie = loop.MovieClient(self.movie_port())
            # The movie lives in its page: it speaks once the program has taken the page in, with
            # its setting that allows automatic recording (a STARTREC before that records nothing).
            loop.wait_for("the program did not read the movie page's settings",
                          lambda: self.log_has(r"<CWebM:ParseSystem> AllowAutoRecord \[0\]"), 45)
            movie.send(f'<FlashGame Action="PRELOAD"><Sentences><Sentence Index="0" '
                       f'OWVUrl="http://{server}/lesson2/s1.owv">{LESSONS[1][2]}</Sentence></Sentences></FlashGame>')
            movie.wait_reply("SENTENCES_READY", 60)
            movie.send(loop.movie_action("RENEW", 'SentenceIdxArray="0" Both'))
            movie.send(loop.movie_action("STARTREC"))
            loop.wait_for("the movie's STARTREC did not start a recording",
                          lambda: loop.program_capturing(self.process.pid), 30)
            before = visible_windows(self.process.pid)
            # The noise goes on until the step has read the hint (the player is stopped then).
            player = subprocess.Popen(["paplay", f"--device={self.sink}", self.noisy_attempt(noise_folder)])
            started = time.monotonic()

            def noisy_hint():
                # A pardon hint (5 s of silence before the noise came) is no answer: the noisy hint
                # can come only after 10 s of the noise.
                fresh = [w for w in visible_windows(self.process.pid).items() if w[0] not in before]
                return fresh[-1][1] if fresh and time.monotonic() - started >= NOISY_HINT_SECONDS else None
            box = loop.wait_for("the noisy-recording hint did not appear", noisy_hint, NOISY_HINT_SECONDS + 30)
            if player.poll() is not None:
                loop.fail("the noise ended before the noisy-recording hint was read")
            self.save("hint-noisy", box, NOISY_HINT_TEXTS)
            self.close_hint(before, box)
            movie.send(loop.movie_action("STOPREC"))
            loop.wait_for("the movie's STOPREC did not end the recording",
                          lambda: loop.program_streams("source-outputs", self.process.pid) == 0, 30)
            movie.close()
            self.quit_over("the movie-driven lesson")
        finally:
            if player and player.poll() is None:
                player.kill()
                player.wait()
            self.install(template)
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(noise_folder, ignore_errors=True)

    def close_hint(self, before, box):
        """The hint's OK clicked: it closes."""
        ok_x, ok_y, ok_w, ok_h = self.skin[HINT_OK]
        self.click_at(box[0] + ok_x + ok_w // 2, box[1] + ok_y + ok_h // 2)
        self.gone(before, "the noisy-recording hint")

    def movie_port(self):
        """The movie port that this copy named in the connect URL of the movie's page."""
        found = []

        def told():
            with open(self.server_log, encoding="utf-8", errors="replace") as f:
                ports = re.findall(rf"/{NOISY_PAGE_FOLDER}/Default_enUS\.htm\?[^\n]*SocketPort=(\d+)", f.read(),
                                   re.IGNORECASE)
            found[:] = ports[-1:]
            return bool(found)
        loop.wait_for("the program did not load the movie's page with its movie port", told, 45)
        return int(found[0])

    def noisy_attempt(self, folder):
        """Lesson 2's learner over loud white noise that goes on long after the sentence (a fan,
        a television), longer than the step's waits. It begins after a second of quiet: the
        detector learns the room's level at the start of the recording, and noise that is there
        from the start counts as that level (the learner is not heard: the pardon hint). Its file
        is written in folder."""
        lesson, voice, text, _ = LESSONS[1]
        noise, noisy = os.path.join(folder, "noise.wav"), os.path.join(folder, "noisy.wav")
        seconds = loop.ceiling(NOISY_HINT_SECONDS + 30) + 30
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", noise, "synth", f"{seconds:.0f}", "whitenoise",
                        "vol", "0.5"], check=True)
        subprocess.run(["sox", "-m", self.learner(lesson, voice, text), noise, noisy, "pad", "1"], check=True)
        return noisy

    def write_manifest(self):
        with open(os.path.join(self.out, "screens.json"), "w", encoding="utf-8") as f:
            json.dump(self.screens, f, ensure_ascii=False, indent=1)

    def no_toolkit_assertion(self):
        with open(self.program_log, encoding="utf-8", errors="replace") as f:
            asserted = [line for line in f if "toolkit assertion" in line]
        if asserted:
            loop.fail("toolkit assertions in the program's log:\n" + "".join(asserted[:10]))


class Bundle:
    def __init__(self, path):
        with zipfile.ZipFile(path) as archive:
            self.menus = ElementTree.fromstring(archive.read("menus.xml"))
            self.dialogs = ElementTree.fromstring(archive.read("dialogs.xml"))
            self.strings = archive.read("strings.txt").decode("utf-8", errors="replace")

    def menu_items(self, menu_id):
        return [item.get("text").replace("&", "") for item in self.menus.findall(f"./menu[@id='{menu_id}']//item")]

    def string(self, string_id):
        """A string of the bundle's table, its escapes as written there."""
        for line in self.strings.splitlines():
            number, _, text = line.partition("\t")
            if number == string_id:
                return text
        return ""

    def title(self, dialog_id):
        """The wizard page's title (its control 1036)."""
        control = self.dialogs.find(f"./dialog[@id='{dialog_id}']/control[@id='1036']")
        return [control.get("text")] if control is not None and control.get("text") else []


def main(argv):
    small = len(argv) > 1 and argv[1] == "--small"
    if small:
        argv = argv[:1] + argv[2:]
    if len(argv) != 7:
        sys.exit(__doc__)
    program, out, server_log, sink, program_log, lock_folder = argv[1:]
    os.makedirs(out, exist_ok=True)
    loop.FAILURE["picture"] = os.path.join(out, "failed.png")
    loop.FAILURE["logs"] = (program_log, server_log)
    run = Run(program, out, server_log, sink, program_log, lock_folder, small)
    skipped = sorted(set(PENDING) - run.wanted)
    if skipped:
        print("every-screen: waiting for their change: " + "; ".join(f"{s} ({PENDING[s]})" for s in skipped))
    try:
        if not small:
            run.quit_over_about_and_wizard()
        run.start_without_server()
        run.every_screen()
        if run.ready("hint"):
            run.noisy_hint()
    except BaseException:
        run.kill()
        raise
    finally:
        run.write_manifest()
    run.no_toolkit_assertion()
    print(f"every-screen: {len(run.screens)} screens in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
