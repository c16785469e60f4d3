#!/usr/bin/python3
"""The main window is drawn again where a dialog over it closed: the real program (the build's Kelo,
staged by kelo_harness) on the current display, its home server down, so that its lesson page (the
real web view) shows the page that says so and the server dialog comes at start-up.

    kelo_redraw_test.py SOURCE_DIR BUILD_DIR

The server dialog is closed by Escape; the server button (the globe) opens it again and Escape
closes it; Help > About opens and Escape closes it. Each time the main window where the dialog was
must come back as it was before the dialog opened (the lesson page's web view once left a grey hole
there until something else drew it). For the start-up dialog, with no picture from before it, the
area must show the page's white ground, as the page beside it does. Exit code 0 when every step
held, 1 when one failed, 77 without xdotool.
"""
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelo_harness as harness  # noqa: E402

from PIL import ImageGrab  # noqa: E402

SERVER_BUTTON, HELP_MENU = 87, 8
BANNER = (255, 244, 206)
# Seconds the window gets to be drawn again after the dialog closed (an idle machine: well under one).
REDRAW_SECONDS = 10
# The area counts as drawn once it looks right in two grabs this far apart (the window's own drawing
# of its ground there may come after the page's).
SETTLE_SECONDS = 1.0


def grab(box):
    x, y, w, h = box
    return ImageGrab.grab(xdisplay=None).crop((x, y, x + w, y + h)).convert("RGB")


def overlap(a, b):
    """The part of box a that lies in box b (x, y, w, h), or None."""
    left, top = max(a[0], b[0]), max(a[1], b[1])
    right, bottom = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (left, top, right - left, bottom - top) if right > left and bottom > top else None


class Check:
    def __init__(self, world, copy, out):
        self.world, self.copy, self.out = world, copy, out

    def page_box(self):
        """The lesson page's place on the screen."""
        x, y, w, h = self.copy.skin()[harness.CONTENT]
        wx, wy, _, _ = self.copy.main_window()[1]
        return (wx + x, wy + y, w, h)

    def dialog(self, what):
        return self.copy.wait_until(f"{what} did not open", lambda: next(iter(self.copy.boxes().values()), None), 30)

    def closed_by_escape(self, what, box):
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.copy.wait_until(f"{what} did not close on Escape", lambda: not self.copy.boxes(), 30)
        area = overlap(box, self.page_box())
        if not area:
            raise harness.Failure(f"{what} did not stand over the lesson page")
        return area

    def drawn_again(self, what, area, looks_right):
        """Waits for the area to look right and stay so; saves the screen and fails when it does not."""
        def settled():
            if not looks_right(grab(area)):
                return False
            time.sleep(SETTLE_SECONDS)
            return looks_right(grab(area))
        try:
            self.world.wait_for(f"the main window was not drawn again where {what} was {area}",
                                settled, REDRAW_SECONDS)
        except harness.Failure:
            ImageGrab.grab(xdisplay=None).save(os.path.join(self.out, "redraw-failed.png"))
            raise
        print(f"redraw: drawn again where {what} was {area}", flush=True)

    def over_the_page(self, what, open_it):
        """A dialog opened over the drawn page and closed by Escape leaves the page as it was."""
        page = self.page_box()
        before = grab(page)
        open_it()
        box = self.dialog(what)
        area = self.closed_by_escape(what, box)
        x, y = area[0] - page[0], area[1] - page[1]
        then = before.crop((x, y, x + area[2], y + area[3]))
        self.drawn_again(what, area, lambda now: list(now.getdata()) == list(then.getdata()))

    def run(self):
        box = self.dialog("the server dialog at start-up")
        # The page says that the server did not answer (its status line's light yellow ground).
        self.copy.wait_until("the page did not say that the server did not answer",
                             lambda: sum(1 for p in grab(self.page_box()).getdata() if p == BANNER) > 2000, 30)
        area = self.closed_by_escape("the server dialog at start-up", box)
        white = (255, 255, 255)
        self.drawn_again("the server dialog at start-up", area,
                         lambda now: sum(1 for p in now.getdata() if p == white) > 0.9 * area[2] * area[3])
        self.over_the_page("the server dialog from the server button",
                           lambda: self.copy.click_item(SERVER_BUTTON))

        def about():
            self.copy.click_item(HELP_MENU)
            # The menu's second item is About.
            subprocess.run(["xdotool", "key", "--delay", "150", "Down", "Down", "Return"], check=True)
        self.over_the_page("About", about)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("xdotool"):
        print("redraw: xdotool is missing", file=sys.stderr)
        return 77
    source, build = argv[1], argv[2]
    out = os.path.join(build, "screenshots")
    os.makedirs(out, exist_ok=True)
    world = harness.World(source, build, "redraw")
    try:
        world.serve({"Default_enUS.htm": "<html><body>home</body></html>"})
        # The home page on a port of 127.0.0.1 where nothing listens.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            gone = s.getsockname()[1]
        subprocess.run([os.path.join(world.bin, "kelo-install-settings"), world.path("install"),
                        f"http://127.0.0.1:{gone}/Default_%s.htm?"], env=world.env, check=True,
                       capture_output=True)
        copy = world.start(wait_for_engine=False)
        Check(world, copy, out).run()
        copy.terminate()
        print("redraw: every area was drawn again")
        return 0
    except harness.Failure as failure:
        print(f"redraw: FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        world.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
