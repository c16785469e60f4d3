#!/usr/bin/python3
"""Opens every screen of the program as a learner does, on the current X display:

    every-screen-kelo.py PROGRAM_FOLDER OUT_DIR SERVER_LOG SINK PROGRAM_LOG LOCK_FOLDER

The program (PROGRAM_FOLDER/Kelo) records from the PulseAudio source named by
PULSE_SOURCE, the monitor of the null sink SINK. Everything goes through the
screen: clicks at the skin's places and keys (xdotool), never the program's
insides.

1. A request to quit (SIGTERM) over each modal dialog: About (Help menu), the
   Sound Check Wizard (Tools menu) and, at the end, the Overall view after a
   graded attempt. Each time the program ends with 0, and its one-copy lock in
   LOCK_FOLDER is free; the time it took is printed (on an idle machine well
   under 2 s; only a hang, past the scaled ceiling, fails the run).
2. In each of the four demo lessons: the lesson link followed, a synthesised
   learner recorded and graded, then every detail view (Pronunciation, Pitch,
   Intensity, Timing) and the Overall view opened and closed. After the first
   lesson the File, Tools and Help menus, About and the wizard through all its
   pages.

Each screen is saved as OUT_DIR/<name>.png; OUT_DIR/screens.json lists them
with the window's place in the picture and the texts that the screen must show
(tests/tools/skin/screens_readback_test.py reads them back). A toolkit
assertion in the program's log (PROGRAM_LOG, level 5) fails the run. Exit code
0 when every step held; a failing step saves the screen as OUT_DIR/failed.png
and shows the logs.
"""
import importlib.util
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

from PIL import ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("demo_loop", os.path.join(HERE, "demo-loop-kelo.py"))
loop = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(loop)

RECORD, STOP, CONTENT, HOME = 17, 18, 3, 13
FILE_MENU, TOOLS_MENU, HELP_MENU = 6, 7, 8
RESULT_BUTTONS = {"overall": 23, "pronunciation": 24, "pitch": 25, "intensity": 26, "timing": 27}
SCORE_FIELDS = (28, 29, 30, 32, 31)
# The demo lessons (data/demo/sentences.tsv) and a learner for each: espeak-ng's voice and text,
# and words that the Pronunciation view shows without scrolling.
LESSONS = [
    (1, "en-us", "Good morning, how are you today?", ["Good", "morning"]),
    (2, "en-us", "I would like a cup of tea, please.", ["would", "like"]),
    (3, "cmn-latn-pinyin", "wo3 shi4 xue2 sheng1", []),
    # The particle は is said "wa", as the page teaches (espeak-ng would read the kana "ha").
    (4, "ja", "きょう わ いい てんき です ね", []),
]
QUIT_SECONDS = 2.0
# The controls disabled where the screens are saved (greyed out): in the main window after a
# graded attempt the teacher list (one teacher) and Stop, by their skin items; in the wizard Back
# on the first page and Finish before the noise check, by their labels.
TEACHER_LIST = 5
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


class Run:
    def __init__(self, program, out, server_log, sink, program_log, lock_folder):
        self.program, self.out, self.server_log = program, out, server_log
        self.sink, self.program_log, self.lock_folder = sink, program_log, lock_folder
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

    def save(self, name, box, texts=(), disabled=None):
        """Saves the screen's box (x, y, w, h) as <name>.png with the texts it must show and the
        controls that are disabled there (greyed out, exempt from the contrast check): a dict
        of "labels" and "boxes" (x, y, w, h in the picture)."""
        # The pointer off every window (a button under it shows its hover look), then the
        # dialog's last strokes.
        subprocess.run(["xdotool", "mousemove", "--sync", "0", "0"], check=True)
        time.sleep(0.5)
        x, y, w, h = box
        picture = ImageGrab.grab(xdisplay=None).crop((x, y, x + w, y + h))
        path = os.path.join(self.out, f"{name}.png")
        picture.save(path, "PNG")
        self.screens.append({"name": name, "file": os.path.basename(path), "texts": list(texts),
                             "disabled": disabled or {}})
        print(f"every-screen: saved {name} ({time.monotonic() - STARTED:.0f} s)")

    def main_disabled(self):
        return {"boxes": [list(self.skin[item]) for item in (TEACHER_LIST, STOP)]}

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
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)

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
            subprocess.run(["xdotool", "mousemove", "--sync", "0", "0"], check=True)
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
        while loop.program_streams("source-outputs", self.process.pid) == 0:
            if time.monotonic() > end:
                loop.fail(f"lesson {lesson}: Record did not start a recording")
            loop.click(self.skin[RECORD])
            for _ in range(30):
                if loop.program_streams("source-outputs", self.process.pid) > 0:
                    break
                time.sleep(0.1)
        subprocess.run(["paplay", f"--device={self.sink}", self.learner(lesson, voice, text)], check=True)
        loop.click(self.skin[STOP])
        loop.wait_for(f"lesson {lesson}: Stop did not end the recording",
                      lambda: loop.program_streams("source-outputs", self.process.pid) == 0, 30)
        loop.wait_for(f"lesson {lesson}: the five score fields did not fill",
                      lambda: all(loop.written(f) for f in fields), 45)
        window = loop.current_window()
        self.save(f"lesson{lesson}-main", window, disabled=self.main_disabled())

    def go_home(self):
        before = loop.times_served(self.server_log, r"/Default_enUS\.htm")
        loop.click(self.skin[HOME])
        loop.wait_for("Home did not open the home page",
                      lambda: loop.times_served(self.server_log, r"/Default_enUS\.htm") > before, 30)
        time.sleep(1)  # the page drawn before its links take keys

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
            if lesson > 1:
                self.go_home()
            self.follow_lesson(lesson)
            self.graded_attempt(lesson, voice, text)
            for view, button in RESULT_BUTTONS.items():
                before = visible_windows(self.process.pid)
                loop.click(self.skin[button])
                box = self.new_window(before, f"lesson {lesson}: the {view} view")
                self.save(f"lesson{lesson}-{view}", box, words if view == "pronunciation" else ())
                self.close_dialog(before, box, f"lesson {lesson}: the {view} view", key=None)
            if lesson == 1:
                self.menus_about_and_wizard()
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
        self.save("after-menus", loop.current_window(), disabled=self.main_disabled())
        before, box = self.choose(HELP_MENU, "Help", 2, "About")
        self.save("about", box, ["Kelo"])
        self.close_dialog(before, box, "About")
        before, box = self.choose(TOOLS_MENU, "Tools", 1, "the Sound Check Wizard")
        wizard = [w for w in visible_windows(self.process.pid) if w not in before][-1]
        for page, template in enumerate(("141", "142", "143", "144"), start=1):
            box = visible_windows(self.process.pid)[wizard]  # a page may need a larger window
            self.save(f"wizard-{page}", box, self.bundle.title(template), {"labels": WIZARD_DISABLED.get(page, ())})
            if page < 4:
                x, y, w, h = box
                self.click_at(x + w - 6, y + h - 6)
                self.press_keys("alt+n")
                time.sleep(1)  # the next page laid out
        # Cancel (Escape) before the noise check: the wizard's notice, then the wizard ends.
        after_wizard = visible_windows(self.process.pid)
        x, y, w, h = box
        self.click_at(x + w - 6, y + h - 6)
        self.press_keys("Escape")
        notice = self.new_window(after_wizard, "the wizard's notice on leaving")
        self.save("wizard-notice", notice)
        self.press_keys("Return")
        self.gone(before, "the Sound Check Wizard")
        # Help Menu last: it may hand the address to a browser.
        # Without one (as here) a message shows the address to copy.
        before, _ = self.open_menu(HELP_MENU, "Help")
        popup = set(visible_windows(self.process.pid)) - set(before)
        self.press_keys("Down", "Return")
        loop.wait_for("the Help menu did not close", lambda: not popup & set(visible_windows(self.process.pid)), 30)
        time.sleep(1)
        shown = visible_windows(self.process.pid)
        fresh = [w for w in shown if w not in before]
        if fresh:
            self.save("help-menu", shown[fresh[-1]], ["No web browser could be opened"])
            self.close_dialog(before, shown[fresh[-1]], "the Help Menu's message", "Return")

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

    def menu_items(self, menu_id):
        return [item.get("text").replace("&", "") for item in self.menus.findall(f"./menu[@id='{menu_id}']//item")]

    def title(self, dialog_id):
        """The wizard page's title (its control 1036)."""
        control = self.dialogs.find(f"./dialog[@id='{dialog_id}']/control[@id='1036']")
        return [control.get("text")] if control is not None and control.get("text") else []


def main(argv):
    if len(argv) != 7:
        sys.exit(__doc__)
    program, out, server_log, sink, program_log, lock_folder = argv[1:]
    os.makedirs(out, exist_ok=True)
    loop.FAILURE["picture"] = os.path.join(out, "failed.png")
    loop.FAILURE["logs"] = (program_log, server_log)
    run = Run(program, out, server_log, sink, program_log, lock_folder)
    try:
        run.quit_over_about_and_wizard()
        run.every_screen()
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
