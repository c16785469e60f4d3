#!/usr/bin/python3
"""Runs the practice loop of the demo as a new user does, on the current X display:

    demo-loop-kelo.py PROGRAM_FOLDER FILE.png SERVER_LOG LEARNER.wav SINK PROGRAM_LOG

The program (PROGRAM_FOLDER/Kelo) records from the PulseAudio source named by
PULSE_SOURCE, the monitor of the null sink SINK. Steps: the main window
appears and the demo home page is served; a key press on the page (Tab, Enter)
follows its first lesson link; the lesson's teacher sentence is fetched from
the lesson server and played; Record is clicked at its place in the skin, the
learner's file is played into SINK, Stop is clicked; the five score fields
fill. The window with page, panels and scores is saved as FILE.png and the
program is ended. Every step waits by polling with a generous limit, so a
loaded machine only makes it slower. Exit code 0 when every step held; when a
step fails, the screen is saved as FILE-failed.png and the program's log
(PROGRAM_LOG) and the server's are shown.
"""
import glob
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time

from PIL import ImageGrab

RECORD, STOP, TEACHER_PLAY, CONTENT = 17, 18, 15, 3
SCORE_FIELDS = (28, 29, 30, 32, 31)  # all, pronunciation, pitch, intensity, timing


FAILURE = {}  # what a failing step shows: "picture" (a file), "logs" (files)


def fail(text):
    print(f"demo-loop: {text}", file=sys.stderr)
    if "picture" in FAILURE:
        try:
            ImageGrab.grab(xdisplay=None).save(FAILURE["picture"], "PNG")
            print(f"demo-loop: the screen is in {FAILURE['picture']}", file=sys.stderr)
        except OSError:
            pass
    for log in FAILURE.get("logs", ()):
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()[-60:]
        except OSError:
            continue
        print(f"demo-loop: the end of {log}:", *lines, sep="\n  ", file=sys.stderr)
    sys.exit(1)


def ceiling(seconds):
    """A wait's limit: the idle-machine seconds, at least 30, times the scale that tools/run.sh
    exports for a slow build (KELO_TEST_TIME_SCALE, as tools/test-time.sh reads it)."""
    try:
        scale = float(os.environ.get("KELO_TEST_TIME_SCALE", "1"))
    except ValueError:
        scale = 1.0
    if not 0 < scale <= 1000:
        scale = 1.0
    return max(seconds, 30) * scale


def wait_for(what, condition, seconds):
    """Polls condition until it gives a true value; fails the run after the limit (see ceiling)."""
    seconds = ceiling(seconds)
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            fail(f"{what} (waited {seconds} s)")
        time.sleep(0.1)


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False).stdout


def main_window():
    """(x, y, width, height) of the widest window named "Kelo" of at least 600 pixels."""
    best = None
    for line in output("xwininfo", "-root", "-tree").splitlines():
        m = re.search(r'"Kelo": .* (\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)$', line)
        if m:
            w, h, x, y = (int(v) for v in m.groups())
            if w >= 600 and (best is None or w > best[2]):
                best = (x, y, w, h)
    return best


def read_skin(path):
    """Item id -> (x, y, width, height) of a skin file."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 0)[0]
    items = {}
    for i in range(count):
        item, _kind, w, h, x, y = struct.unpack_from("<6H", data, 8 + i * 44 + 32)
        items[item] = (x - 0x10000 if x >= 0x8000 else x, y - 0x10000 if y >= 0x8000 else y, w, h)
    return items


def skin_of_window(program, width, height):
    """The skin whose main-window picture has the window's size: the one the program shows."""
    for path in sorted(glob.glob(os.path.join(program, "VData", "*", "*.qsk"))):
        items = read_skin(path)
        if 0 in items and items[0][2:] == (width, height):
            return items
    fail(f"no skin in {program}VData has a main window of {width} x {height}")


def current_window():
    """The main window where it is now: the program may still move it after it first appears (it
    centres itself), so a place read once can be a stale one."""
    window = main_window()
    if window is None:
        fail("the main window is gone")
    return window


def pointer():
    """Where the pointer is on the screen: (x, y)."""
    place = dict(line.split("=", 1) for line in output("xdotool", "getmouselocation", "--shell").splitlines()
                 if "=" in line)
    return int(place.get("X", -1)), int(place.get("Y", -1))


def move_pointer(x, y):
    """The pointer at (x, y) on the screen, once it is there. xdotool's own wait (mousemove --sync)
    waits for the pointer to leave where it was, which never comes when it is at (x, y) already:
    xdotool then gives up only after 15 s."""
    if pointer() != (x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)


def click_point(x, y):
    """A click of the left button at (x, y) on the screen."""
    move_pointer(x, y)
    subprocess.run(["xdotool", "click", "1"], check=True)


def click(item):
    x, y, w, h = item
    window = current_window()
    click_point(window[0] + x + w // 2, window[1] + y + h // 2)


def served(log, pattern):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return re.search(pattern, f.read(), re.IGNORECASE) is not None
    except OSError:
        return False


def times_served(log, pattern):
    """How many of the server log's requests match pattern."""
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return len(re.findall(pattern, f.read(), re.IGNORECASE))
    except OSError:
        return 0


def program_streams(kind, pid):
    """The number of the process's PulseAudio streams: "sink-inputs" (playing) or "source-outputs"."""
    return len(re.findall(rf'application\.process\.id = "{pid}"', output("pactl", "list", kind)))


def program_capturing(pid):
    """True when the process records: a source output of its own that runs. The device opens its
    stream held (corked) and lets it run when the recording starts; what is played into the source
    before then is not heard, so a reading starts only once this holds."""
    streams = output("pactl", "list", "source-outputs").split("Source Output #")[1:]
    return any(f'application.process.id = "{pid}"' in s and re.search(r"^\s*Corked: no$", s, re.M)
               for s in streams)


def written(field):
    """True when the score field shows dark text on its light ground."""
    x, y, w, h = field
    window = current_window()
    box = (window[0] + x, window[1] + y, window[0] + x + w, window[1] + y + h)
    picture = ImageGrab.grab(xdisplay=None).crop(box).convert("L")
    return sum(1 for v in picture.getdata() if v < 110) >= 6


class MovieClient:
    """The lesson movie: zero-terminated XML messages on the movie port."""

    def __init__(self, port, connect_seconds=5):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=connect_seconds)
        self.pending = b""

    def send(self, text):
        self.sock.sendall(text.encode("utf-8") + b"\0")

    def reply(self, timeout):
        """The next reply, or None when none came within timeout seconds."""
        end = time.monotonic() + timeout
        while b"\0" not in self.pending:
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(4096)
            except (socket.timeout, OSError):
                return None
            if not chunk:
                return None
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return text.decode("utf-8", "replace")

    def wait_reply(self, what, seconds):
        found = []

        def seen():
            text = self.reply(0.2)
            if text and what in text:
                found.append(text)
            return bool(found)

        wait_for(f"no {what} reply from the program", seen, seconds)
        return found[0]

    def wait_handled(self, seconds=30):
        """Waits until the program has carried out every command sent so far: it takes them in
        order, so the answer to a progress request sent last comes after them."""
        self.send(movie_action("GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", 'Part="PartA"'))
        self.wait_reply("PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", seconds)

    def close(self):
        self.sock.close()


def movie_action(name, attributes=""):
    """A lesson movie's command without content (its Action and attributes)."""
    return f'<FlashGame Action="{name}" {attributes} />'


def main(argv):
    if len(argv) != 7:
        sys.exit(__doc__)
    program, picture_file, server_log, learner, sink, program_log = argv[1:]
    FAILURE["picture"] = re.sub(r"(\.png)?$", "-failed.png", picture_file, count=1)
    FAILURE["logs"] = (program_log, server_log)
    process = subprocess.Popen([os.path.join(program, "Kelo")])

    def stop_program():
        """Asks the program to end and waits for it; its exit code, or None when it had to be killed."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            return process.wait(timeout=ceiling(30))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return None

    try:
        def running_window():
            if process.poll() is not None:
                fail("the program ended early")
            return main_window()

        window = wait_for("the main window did not appear", running_window, 45)
        skin = skin_of_window(program, window[2], window[3])
        wait_for("the content browser did not ask for the demo page", lambda: served(server_log, r"Default_enUS\.htm"),
                 30)
        print("demo-loop: the demo page was served")

        # The first lesson link, by keyboard: a click on the page's empty lower part gives it the
        # focus, Tab moves to the first link and Enter follows it. Keys sent while the page is still
        # being drawn can be lost, so they are sent again, but only after the last ones had ample
        # time to act: keys that act late land on the lesson page, whose first link leads home.
        cx, cy, cw, ch = skin[CONTENT]
        lesson = r"/lesson1/lesson1\.htm"
        end = time.monotonic() + ceiling(120)
        while not served(server_log, lesson):
            if served(server_log, r"/lesson[2-9]/"):
                fail("another lesson than the first was followed")
            if time.monotonic() > end:
                fail("the lesson link was not followed")
            click((cx, cy + ch - 40, cw, 20))
            subprocess.run(["xdotool", "key", "--delay", "150", "Tab", "Return"], check=True)
            press_end = time.monotonic() + ceiling(10)
            while not served(server_log, lesson) and time.monotonic() < press_end:
                time.sleep(0.1)
        homes = times_served(server_log, r"/Default_enUS\.htm")
        print("demo-loop: the lesson page was served")
        wait_for("the teacher sentence was not fetched from the lesson server",
                 lambda: served(server_log, r"/LESSON1/S1\.OWV\?random_number="), 30)
        print("demo-loop: the teacher sentence was fetched")
        wait_for("the teacher sentence did not play", lambda: program_streams("sink-inputs", process.pid) > 0, 30)
        print("demo-loop: the teacher sentence plays")

        fields = [skin[item] for item in SCORE_FIELDS]
        if any(written(f) for f in fields):
            fail("a score field shows text before the learner was recorded")
        # Record, retried while the program holds its buttons off during the play.
        end = time.monotonic() + ceiling(30)
        while not program_capturing(process.pid):
            if times_served(server_log, r"/Default_enUS\.htm") > homes:
                fail("the home page was opened again after the lesson (a late key press?)")
            if time.monotonic() > end:
                fail("Record did not start a recording")
            click(skin[RECORD])
            for _ in range(30):
                if program_capturing(process.pid):
                    break
                time.sleep(0.1)
        print("demo-loop: recording")
        subprocess.run(["paplay", f"--device={sink}", learner], check=True)
        click(skin[STOP])
        wait_for("Stop did not end the recording", lambda: program_streams("source-outputs", process.pid) == 0, 30)
        wait_for("the five score fields did not fill", lambda: all(written(f) for f in fields), 45)
        print("demo-loop: the five score fields show the grades")
        time.sleep(0.5)  # the panels' last strokes after the fields
        screen = ImageGrab.grab(xdisplay=None)
        x, y, w, h = current_window()
        screen.crop((max(0, x), max(0, y), min(screen.width, x + w), min(screen.height, y + h))).save(picture_file,
                                                                                                    "PNG")
        print(f"saved {picture_file}")
    except BaseException:
        stop_program()
        raise
    code = stop_program()
    if code is None:
        fail("the program did not end when asked")
    if code != 0:
        fail(f"the program ended with {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
