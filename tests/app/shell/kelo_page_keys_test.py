#!/usr/bin/python3
"""Keys typed into a lesson page's text fields are the page's: the real program (the build's Kelo,
staged by kelo_harness) on a page of the test lesson server that has a teacher sentence, an input,
a textarea and an editable paragraph, driven by real X key events (xdotool) on the current display.

    kelo_page_keys_test.py SOURCE_DIR BUILD_DIR

Beside the fields, "a" plays the teacher, as ever. Typed into each field, "a a" (the teacher-play
key and Space) arrives in the field, and the program neither plays the teacher nor records. A click
beside the fields again and Space records. The page reports its fields' values and its focus to
the lesson server (its requests are the server's log); playing and recording are the program's
PulseAudio streams (sink inputs, source outputs). Exit code 0 when every step held, 1 when one
failed, 77 without xdotool, pactl or a PulseAudio server.
"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelo_harness as harness  # noqa: E402

# The fields' places on the page (CSS pixels from the page's top left), and a place beside them.
FIELDS = {"line": (20, 60, 300, 30), "note": (20, 110, 300, 60), "edit": (20, 190, 300, 30)}
BESIDE = (420, 120)

PAGE = """<!DOCTYPE html>
<html><head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"><title>Lesson</title></head>
<body style="font:18px sans-serif">
<p>Say it after the teacher; write your notes below.</p>
<input id="line" type="text" style="position:absolute;left:20px;top:60px;width:300px;height:30px">
<textarea id="note" style="position:absolute;left:20px;top:110px;width:300px;height:60px"></textarea>
<div id="edit" contenteditable="true"
     style="position:absolute;left:20px;top:190px;width:300px;height:30px;border:1px solid #888"></div>
<p style="position:absolute;left:420px;top:100px;width:200px;height:60px">Beside the fields.</p>
<script>
function report(what, value) {
  fetch('/typed?f=' + what + '&v=' + encodeURIComponent(value) + '&t=' + Date.now()).catch(function () {});
}
['line', 'note'].forEach(function (id) {
  document.getElementById(id).addEventListener('input', function (e) { report(id, e.target.value); });
});
document.getElementById('edit').addEventListener('input', function (e) { report('edit', e.target.textContent); });
document.addEventListener('focusin', function (e) { report('focus', e.target.id); });
document.addEventListener('focusout', function (e) { report('blur', e.target.id); });
</script>
<xml id="Kelo"><KeloApplication><Components><TeacherPerformer Type="Both"
 OWVUrl="http://@LESSON_SERVER@/lesson/s1.owv" PlayTimes="999"/><StudentPerformer RecordTimes="999"
 RecordRequired="false"/></Components></KeloApplication></xml>
</body></html>
"""


class SinkInputs:
    """Watches the program's sink inputs (PulseAudio playback streams) from before it starts. The
    program plays each sound on a stream of its own and, once the sound has ended, opens the next
    stream and keeps it idle: each play shows as two new streams, the play's and the idle one after
    it. seen() counts the streams so far; a play lasts far longer than the watch's step."""

    def __init__(self):
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.pid = None
        self.indexes = set()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stopping.wait(0.05):
            if self.pid is None:
                continue
            for block in harness.output("pactl", "list", "sink-inputs").split("Sink Input #")[1:]:
                if f'application.process.id = "{self.pid}"' in block:
                    with self.lock:
                        self.indexes.add(int(block.split("\n", 1)[0]))

    def seen(self):
        with self.lock:
            return len(self.indexes)

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=5)


class PageKeys:
    def __init__(self, world, copy, sinks):
        self.world, self.copy, self.sinks = world, copy, sinks

    def records(self):
        return harness.output("pactl", "list", "source-outputs").count(
            f'application.process.id = "{self.copy.pid}"') > 0

    def played(self, before, what):
        """Waits for a play to start and end after `before` streams were seen."""
        self.copy.wait_until(f"{what} did not play the teacher", lambda: self.sinks.seen() > before, 60)
        self.copy.wait_until(f"the teacher's play ({what}) did not end", lambda: self.sinks.seen() >= before + 2, 60)

    def page_point(self, x, y):
        """A point of the page on the screen: the content browser's place in the window."""
        cx, cy, _, _ = self.copy.skin()[harness.CONTENT]
        wx, wy, _, _ = self.copy.main_window()[1]
        return wx + cx + x, wy + cy + y

    def click_page(self, x, y):
        self.copy.click(*self.page_point(x, y))

    def reported(self, pattern):
        return self.world.served(r"^GET /typed\?" + pattern + r"&t=")

    def page_keys_own(self):
        """How often the program has heard from the page that its keys went into a field."""
        return len(re.findall(r"<LessonWebBrowser> the page's keys are its own", self.copy.log_text()))

    def focus_field(self, field):
        x, y, w, h = FIELDS[field]
        before = self.reported(f"f=focus&v={field}")
        heard = self.page_keys_own()
        self.click_page(x + w // 2, y + h // 2)
        self.copy.wait_until(f"the {field} field did not take the focus",
                             lambda: self.reported(f"f=focus&v={field}") > before, 30)
        # The page tells the program of its focus as it tells this test, each on its own way: the
        # keys are typed once the program has heard it (a key typed in the same instant as the
        # click may go either way).
        self.copy.wait_until(f"the program did not hear that the {field} field took the focus",
                             lambda: self.page_keys_own() > heard, 30)

    def type_into(self, field):
        """Types "a a" into the field: it arrives there, and nothing plays or records meanwhile
        nor for a moment after."""
        self.focus_field(field)
        idle = self.sinks.seen()
        harness.output("xdotool", "type", "--delay", "120", "a a")
        arrived = f"f={field}&v=a(%20|%C2%A0)a"

        def settled():
            if self.sinks.seen() != idle:
                raise harness.Failure(f"keys typed into the {field} field played the teacher\n{self.world.log_tail()}")
            if self.records():
                raise harness.Failure(f"keys typed into the {field} field recorded\n{self.world.log_tail()}")
            return self.reported(arrived) > 0
        self.copy.wait_until(f'"a a" typed into the {field} field did not arrive there', settled, 30)
        quiet_until = time.monotonic() + 1.0
        while time.monotonic() < quiet_until:
            settled()
            time.sleep(0.1)
        print(f"{field}: the text arrived in the field; nothing played or recorded", flush=True)

    def beside_fields(self, field):
        """A click beside the fields: the field loses the focus."""
        before = self.reported(f"f=blur&v={field}")
        heard = len(re.findall(r"<LessonWebBrowser> the page's keys are the window's too", self.copy.log_text()))
        self.click_page(*BESIDE)
        self.copy.wait_until(f"the {field} field kept the focus after a click beside it",
                             lambda: self.reported(f"f=blur&v={field}") > before, 30)
        self.copy.wait_until(f"the program did not hear that the {field} field lost the focus",
                             lambda: len(re.findall(r"<LessonWebBrowser> the page's keys are the window's too",
                                                    self.copy.log_text())) > heard, 30)

    def teacher_plays(self):
        before = self.sinks.seen()
        harness.output("xdotool", "key", "a")
        self.played(before, '"a" beside the fields')
        print('beside the fields: "a" played the teacher', flush=True)

    def space_records(self):
        harness.output("xdotool", "key", "space")
        self.copy.wait_until("Space beside the fields did not record", self.records, 30)
        print("beside the fields: Space recorded", flush=True)


def run(world):
    owv = os.path.join(world.build, "demo", "lesson1", "s1.owv")
    with open(owv, "rb") as f:
        teacher = f.read()
    world.serve({"Default_enUS.htm": PAGE, "lesson/s1.owv": teacher})
    sinks = SinkInputs()
    try:
        copy = world.start(wait_for_engine=False)
        sinks.pid = copy.pid
        copy.wait_until("the engine data did not load",
                        lambda: copy.log_has(r"<LoadVessaEngineData> engine data loaded"), 60)
        keys = PageKeys(world, copy, sinks)
        # The page plays its teacher sentence once it is in; the practice buttons wait for its end.
        keys.played(0, "the page")
        for field in FIELDS:
            keys.type_into(field)
        keys.beside_fields("edit")
        keys.teacher_plays()
        keys.space_records()
        copy.terminate()
    finally:
        sinks.stop()


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("xdotool", "xwininfo", "pactl"):
        if not shutil.which(tool):
            print(f"kelo_page_keys_test: {tool} is missing", file=sys.stderr)
            return 77
    if subprocess.run(["pactl", "info"], capture_output=True, check=False).returncode != 0:
        print("kelo_page_keys_test: no PulseAudio server", file=sys.stderr)
        return 77
    world = harness.World(argv[1], argv[2], "page-keys")
    try:
        run(world)
    except harness.Failure as failure:
        print(f"kelo_page_keys_test: {failure}", file=sys.stderr)
        return 1
    finally:
        world.close()
    print("kelo_page_keys_test: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
