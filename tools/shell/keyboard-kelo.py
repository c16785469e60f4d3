#!/usr/bin/python3
"""The program driven by the keyboard alone, on the current X display:

    keyboard-kelo.py [--window-manager] PROGRAM_FOLDER OUT_DIR SERVER_LOG SINK PROGRAM_LOG LOCK_FOLDER

The arguments and the set-up are the every-screen run's (every-screen-kelo.py, whose steps it
reuses); --window-manager starts openbox on the display first. Lesson 1's link is followed and a
learner recorded with Space (press, the learner speaks, Space again) and graded. From then on the
pointer rests on the main window's ground (without a window manager the keyboard follows it)
and only keys act (xdotool):

1. Tab walks the keyboard route: File, Tools, Help, the practice buttons that are enabled, the
   five score buttons and the teacher choice, round to File again; each button shows its focus
   ring (read on the screen); Shift+Tab walks back.
2. Each pop-up menu opens by Return on its button; Down walks its items (the highlight moves) and
   Escape closes it. Help's About opens by Down and Return, and Escape closes it; Tools' Sound
   Check Wizard opens, Escape cancels it and Return closes its notice.
3. Each score view opens by Return on its button and closes by Escape, the Pronunciation view
   also by Return.
4. The focus ring is still on the button after a view or a menu closed.
5. File's Close, chosen by keys, ends the program; then the every-screen run's
   noisy-recording hint of a movie-driven lesson is closed by Return.

Each screen is saved as OUT_DIR/keys-<name>.png. Exit code 0 when every step held.
"""
import os
import subprocess
import sys
import time

from PIL import ImageChops

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import importlib.util  # noqa: E402

_spec = importlib.util.spec_from_file_location("every_screen", os.path.join(HERE, "every-screen-kelo.py"))
screens = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(screens)
loop = screens.loop

FILE_MENU, TOOLS_MENU, HELP_MENU = screens.FILE_MENU, screens.TOOLS_MENU, screens.HELP_MENU
TEACHER_PLAY, SLOW, LEARNER_PLAY, RECORD, STOP = 15, 55, 16, 17, 18
SCORE_BUTTONS = [("overall", 23), ("pronunciation", 24), ("pitch", 25), ("intensity", 26), ("timing", 27)]
TEACHER_LIST = screens.TEACHER_LIST
# The route's buttons in their order (the main window's kKeyRouteIds), then the teacher choice.
ROUTE = [FILE_MENU, TOOLS_MENU, HELP_MENU, TEACHER_PLAY, SLOW, LEARNER_PLAY, RECORD, STOP] + \
    [item for _, item in SCORE_BUTTONS]
# The focus ring: a dark line outside, a light one inside, 2 pixels each (CVCBmpButton).
RING_PIXELS = 2


class KeyRun(screens.Run):
    def rest_pointer(self):
        """The pointer on the main window's own ground at the middle of its bottom edge (inside its
        rounded outline): without a window manager the keyboard goes where the pointer is."""
        x, y, w, h = loop.current_window()
        loop.move_pointer(x + w // 2, y + h - 5)

    def save(self, name, box, texts=(), disabled=None, elsewhere=(), weak=False):
        """The box saved as <name>.png once it stopped changing; the pointer stays where it is
        (moved off, it would take the keyboard with it)."""
        self.settled(box, elsewhere).save(os.path.join(self.out, f"{name}.png"), "PNG")
        self.screens.append({"name": name, "texts": list(texts)})

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "120", *keys], check=True)
        time.sleep(0.3)

    def button_box(self, item):
        x, y, w, h = self.skin[item]
        window = loop.current_window()
        return (window[0] + x, window[1] + y, w, h)

    def ring_on(self, item):
        """Whether the button shows the focus ring: its outer 2 pixels dark, the next 2 light, on
        most of each side."""
        picture = self.grab(self.button_box(item)).convert("RGB")
        w, h = picture.size
        dark = light = total = 0
        for x in range(3, w - 3):
            for edge in (0, h - 1):
                total += 1
                dark += max(picture.getpixel((x, min(max(edge, 0), h - 1)))) < 60
            light += min(picture.getpixel((x, RING_PIXELS + 1))) > 200
        return total > 0 and dark >= 0.9 * total and light >= 0.9 * (w - 6)

    def ringed(self):
        return [item for item in ROUTE if item in self.skin and self.ring_on(item)]

    def tab_to(self, item, what, backwards=False):
        """Tab (or Shift+Tab) until the button shows its ring; at most twice round the route."""
        for _ in range(2 * len(ROUTE) + 2):
            if self.ring_on(item):
                return
            self.keys("shift+Tab" if backwards else "Tab")
        loop.fail(f"Tab did not reach {what} (rings on {self.ringed()})")

    def walk_route(self):
        """Tab round the whole route once: the rings seen in order, the teacher choice between
        Timing and File; Shift+Tab back from File reaches the teacher choice, then Timing."""
        self.rest_pointer()
        self.keys("Tab")
        first = self.ringed()
        if first != [FILE_MENU]:
            loop.fail(f"the first Tab focused {first}, not File")
        self.save("keys-focus-file", loop.current_window(), elsewhere=self.main_elsewhere())
        seen = [FILE_MENU]
        choice_seen = False
        for _ in range(len(ROUTE) + 2):
            self.keys("Tab")
            now = self.ringed()
            if len(now) > 1:
                loop.fail(f"more than one focus ring: {now}")
            if not now:
                choice_seen = True  # the teacher choice (no ring of ours: the toolkit's own)
                self.save("keys-focus-teacher-choice", loop.current_window(), elsewhere=self.main_elsewhere())
                continue
            if now[0] == FILE_MENU:
                break
            seen.append(now[0])
        print(f"keyboard: the route {seen}, the teacher choice {'reached' if choice_seen else 'not reachable'}")
        for item in [FILE_MENU, TOOLS_MENU, HELP_MENU] + [item for _, item in SCORE_BUTTONS]:
            if item not in seen:
                loop.fail(f"Tab never reached skin item {item}")
        if seen != sorted(seen, key=ROUTE.index):
            loop.fail(f"the route's order is {seen}")
        self.keys("shift+Tab")
        back = self.ringed()
        expected = [] if choice_seen else [SCORE_BUTTONS[-1][1]]
        if back != expected:
            loop.fail(f"Shift+Tab from File focused {back}")
        if choice_seen:
            self.keys("shift+Tab")
            if self.ringed() != [SCORE_BUTTONS[-1][1]]:
                loop.fail(f"Shift+Tab from the teacher choice focused {self.ringed()}")
        return choice_seen

    def menu_by_keys(self, button, name, menu_id):
        """Return opens the menu; Down walks each item (the pop-up changes), Escape closes it and
        the ring is back on its button."""
        self.tab_to(button, f"the {name} button")
        before = screens.visible_windows(self.process.pid)
        self.keys("Return")
        box = self.new_window(before, f"the {name} menu opened by Return")
        items = self.bundle.menu_items(menu_id)
        shown = self.grab(box)
        for position in range(1, len(items) + 1):
            self.keys("Down")
            now = self.grab(box)
            if ImageChops.difference(now.convert("RGB"), shown.convert("RGB")).getbbox() is None:
                loop.fail(f"Down did not move to item {position} of the {name} menu")
            shown = now
            self.save(f"keys-menu-{name.lower()}-{position}", box, [items[position - 1]])
        self.keys("Escape")
        self.gone(before, f"the {name} menu (Escape)")
        loop.wait_for(f"the focus ring did not come back to {name}", lambda: self.ring_on(button), 10)

    def choose_by_keys(self, button, name, position, what):
        self.tab_to(button, f"the {name} button")
        before = screens.visible_windows(self.process.pid)
        self.keys("Return")
        self.new_window(before, f"the {name} menu opened by Return")
        self.keys(*(["Down"] * position), "Return")
        return before, self.new_window(before, what)

    def close_with(self, before, key, what):
        self.keys(key)
        self.gone(before, f"{what} ({key})")
        if self.process.poll() is not None:
            loop.fail(f"{key} in {what} ended the program")

    def views_by_keys(self):
        for name, item in SCORE_BUTTONS:
            for key in ("Escape", "Return") if name == "pronunciation" else ("Escape",):
                self.tab_to(item, f"the {name} button")
                before = screens.visible_windows(self.process.pid)
                self.keys("Return")
                box = self.new_window(before, f"the {name} view opened by Return")
                if key == "Escape":
                    self.save(f"keys-view-{name}", box)
                self.close_with(before, key, f"the {name} view")
                loop.wait_for(f"the focus ring did not come back to {name}", lambda: self.ring_on(item), 10)

    def about_and_wizard_by_keys(self):
        before, box = self.choose_by_keys(HELP_MENU, "Help", 2, "About")
        self.save("keys-about", box, ["Kelo"])
        self.close_with(before, "Escape", "About")
        before, box = self.choose_by_keys(TOOLS_MENU, "Tools", 1, "the Sound Check Wizard")
        self.save("keys-wizard", box)
        after_wizard = screens.visible_windows(self.process.pid)
        self.keys("Escape")
        notice = self.new_window(after_wizard, "the wizard's notice (Escape)")
        self.save("keys-wizard-notice", notice)
        self.close_with(before, "Return", "the wizard and its notice")

    def record_by_keys(self, lesson, voice, text):
        """Space records and Space stops: the learner's attempt graded by keys."""
        fields = [self.skin[item] for item in screens.SCORE_FIELDS]
        self.rest_pointer()
        # As a click on Record, Space may come while the teacher's sentence still plays (its
        # first play follows the page): pressed again until the recording runs.
        end = time.monotonic() + loop.ceiling(30)
        while not loop.program_capturing(self.process.pid):
            if time.monotonic() > end:
                loop.fail(f"Space did not start a recording")
            self.keys("space")
            for _ in range(30):
                if loop.program_capturing(self.process.pid):
                    break
                time.sleep(0.1)
        subprocess.run(["paplay", f"--device={self.sink}", self.learner(lesson, voice, text)], check=True)
        self.keys("space")
        loop.wait_for("Space did not stop the recording",
                      lambda: loop.program_streams("source-outputs", self.process.pid) == 0, 30)
        loop.wait_for("the five score fields did not fill", lambda: all(loop.written(f) for f in fields), 45)

    def run(self):
        self.start()
        lesson, voice, text, _ = screens.LESSONS[0]
        self.follow_lesson(lesson)
        self.record_by_keys(lesson, voice, text)
        self.walk_route()
        for button, name, menu_id in ((FILE_MENU, "File", "137"), (TOOLS_MENU, "Tools", "139"),
                                      (HELP_MENU, "Help", "138")):
            self.menu_by_keys(button, name, menu_id)
        self.views_by_keys()
        self.about_and_wizard_by_keys()
        # File's Close by keys ends the program.
        self.tab_to(FILE_MENU, "the File button")
        before = screens.visible_windows(self.process.pid)
        self.keys("Return")
        self.new_window(before, "the File menu opened by Return")
        self.keys("Down", "Return")
        try:
            code = self.process.wait(timeout=loop.ceiling(30))
        except subprocess.TimeoutExpired:
            loop.fail("File's Close, chosen by keys, did not end the program")
        if code != 0:
            loop.fail(f"File's Close ended the program with {code}")
        self.process = None
        # The noisy-recording hint of a movie-driven lesson (the every-screen run's step), closed
        # by Return: without a window manager the main window keeps the keyboard while a hint
        # shows and its keys close the hint; under one the hint, raised over the window, is
        # activated and takes the keyboard, and its own keys close it.
        self.noisy_hint()

    def close_hint(self, before, box):
        self.rest_pointer()
        focus = loop.output("xdotool", "getwindowfocus").strip()
        print(f"keyboard: Return on the noisy-recording hint, the keyboard in "
              f"{loop.output('xdotool', 'getwindowname', focus).strip()!r}", flush=True)
        self.keys("Return")
        self.gone(before, "the noisy-recording hint (Return)")
        if self.process.poll() is not None:
            loop.fail("Return on the hint ended the program")


def main(argv):
    manager = None
    if len(argv) > 1 and argv[1] == "--window-manager":
        argv = argv[:1] + argv[2:]
        manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    if len(argv) != 7:
        sys.exit(__doc__)
    program, out, server_log, sink, program_log, lock_folder = argv[1:]
    os.makedirs(out, exist_ok=True)
    loop.FAILURE["picture"] = os.path.join(out, "failed.png")
    loop.FAILURE["logs"] = (program_log, server_log)
    run = KeyRun(program, out, server_log, sink, program_log, lock_folder)
    run.window_manager = manager is not None
    try:
        run.run()
        run.no_toolkit_assertion()
    except BaseException:
        run.kill()
        raise
    finally:
        run.write_manifest()
        if manager:
            manager.terminate()
            manager.wait()
    print(f"keyboard: {len(run.screens)} screens in {out}")


if __name__ == "__main__":
    main(sys.argv)
