#!/usr/bin/python3
"""The program's session with a lesson server and a lesson movie, run through the
real program (the build's Kelo on the current X display, its real message boxes),
the real test lesson server (kelo-lesson-server) and the movie's real port:

    kelo_session_test.py SOURCE_FOLDER BUILD_FOLDER CASE

Cases:
  upload_sigterm, upload_close   An oral contest page: the movie preloads the
      lesson's sentence, the learner (espeak-ng, played into a PulseAudio null
      sink whose monitor the program records) says it, the movie gets its SCORE
      and asks for UPLOAD_STUDENT_AUDIO; the answer is posted, the result box
      comes up and the learner presses Enter on it. The program then still
      answers the movie, and ends within a few seconds of SIGTERM (or of
      File > Close), after which a new copy starts and shows its window.
  silent_sigterm, silent_close   The page's session service accepts connections
      and never answers. Once the keep-alive's renewal hangs on it, the window
      still answers a click (a menu opens at once), and the program ends within
      a few seconds of SIGTERM (or of File > Close); a new copy starts.
  posts_sigterm, posts_close   After the learner's SCORE, the movie asks for 17
      score posts (UPLOAD_TEST_SCORE) to a statistics service that never
      answers; SIGTERM (or File > Close) ends the program within 3 s and a new
      copy starts.
  contest_silent, contest_drip   The contest's answers go to an upload address
      that never answers, or drips its reply at 2 KiB/s; SIGTERM while they go
      ends the program within 3 s (the upload notice and its upload with it)
      and a new copy starts.

Every wait polls up to a hang ceiling (tools/shell/demo-loop-kelo.py: ceiling);
the few "within a few seconds" bounds are generous ones under that ceiling.
Exit code 0 when every step held, 1 when one failed (with the program's log),
77 when a tool is missing.
"""
import importlib.util
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kelo_harness as harness  # noqa: E402

# Generous bounds (seconds), far under the hang ceiling and far above what the program needs:
# the window answers a click, the program ends after SIGTERM or Close.
ANSWER_SECONDS = 10
END_SECONDS = 20
# What closing may take while a transfer hangs on a peer: a transfer ends within a second or so,
# and the program's own teardown follows (12.3 s was seen in the sanitizer build on a busy
# machine). The faults this guards against took 37 s (a silent peer) to minutes (a dripping one).
QUICK_END_SECONDS = 5
FILE_MENU, HELP_MENU = 6, 8
ISLAND_LOGIN = ('<LoginInfo SessionID="S3CR3T" WebServiceURL="{service}" SessionControlTimeInterval="{minutes}" '
                'AccountID="acc" UserName="user" NickName="n"/>')
ENGINE_LOADED = r"<LoadVessaEngineData> engine data loaded"
SENTENCE = "Good morning, how are you today?"  # the demo's lesson 1 (its s1.owv)


def load_loop(source):
    spec = importlib.util.spec_from_file_location("demo_loop", os.path.join(source, "tools/shell/demo-loop-kelo.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def page(login, components, procedures=""):
    return ('<!DOCTYPE html>\n<html><head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8">'
            '<title>Lesson</title></head><body><p>Lesson page</p>\n<xml id="Kelo"><KeloApplication>' + login +
            "<Components>" + components + "</Components><RPC>" + procedures + "</RPC></KeloApplication></xml>\n"
            "</body></html>\n")


class SilentServer:
    """Accepts connections on 127.0.0.1, reads what comes and never answers; keeps the request lines."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lines, self.held = [], []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)
            threading.Thread(target=self.read, args=(connection,), daemon=True).start()

    def read(self, connection):
        data = b""
        while b"\r\n" not in data:
            try:
                chunk = connection.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            data += chunk
        self.lines.append(data.split(b"\r\n", 1)[0].decode("latin-1"))

    def asked(self, pattern):
        return any(re.search(pattern, line) for line in list(self.lines))


class Session:
    def __init__(self, source, build, loop, work):
        self.source, self.build, self.loop, self.work = source, build, loop, work
        self.bin = os.path.join(build, "bin")
        self.program = os.path.join(work, "program") + "/"
        self.lessons = os.path.join(work, "lessons")
        self.log = os.path.join(work, "home", "Documents", "Zorvan.Log")
        self.server_log = os.path.join(work, "server.log")
        self.copies, self.server = [], None
        loop.FAILURE["logs"] = (self.log, self.server_log)

    def stage(self):
        """The program folder: the build's files and the engine data, the installer's settings."""
        os.makedirs(self.program)
        for name in os.listdir(self.bin):
            if name in ("Vdata", "VData") or name.endswith((".ttf", ".so")) or ".so." in name:
                os.symlink(os.path.join(self.bin, name), os.path.join(self.program, name))
        data = os.path.join(self.source, "data")
        for name in ("Vamlo-Dictionary.txt", "QCP_Dictory.txt", "QJP_Dictory.txt", "ORNU-db.hmm", "ORNU-cdb.hmm",
                     "ORNU-jdb.hmm"):
            os.symlink(os.path.join(data, name), os.path.join(self.program, name))
        os.makedirs(self.lessons)

    def serve(self):
        self.server = subprocess.Popen([os.path.join(self.bin, "kelo-lesson-server"), self.lessons],
                                       stdout=open(self.server_log, "w"), stderr=subprocess.STDOUT)
        port = self.loop.wait_for("the lesson server did not start", self.server_port, 10)
        subprocess.run([os.path.join(self.bin, "kelo-install-settings"), self.program,
                        f"http://127.0.0.1:{port}/Default_%s.htm?"], check=True, stdout=subprocess.DEVNULL)
        settings = os.environ["KELO_SETTINGS_DIR"]
        with open(os.path.join(settings, "machine.settings"), "a") as f:
            f.write('"vessadbug"=dword:00000005\n')
        # A learner who has run the sound check: the first lesson page opens no wizard.
        with open(os.path.join(settings, "user.settings"), "w") as f:
            f.write('["SOFTWARE\\\\Vamlo\\\\Kelo\\\\CurrentVersion"]\n"InitValue"=dword:00000007\n')
        return port

    def server_port(self):
        try:
            with open(self.server_log) as f:
                first = f.readline().strip()
        except OSError:
            return None
        return int(first) if first.isdigit() else None

    def served(self, pattern):
        return self.loop.served(self.server_log, pattern)

    def start(self):
        """A copy of the program; waits for its main window and its engine data."""
        copy = subprocess.Popen([os.path.join(self.bin, "Kelo")])
        self.copies.append(copy)

        def shown():
            if copy.poll() is not None:
                self.loop.fail(f"the program ended early ({copy.returncode})")
            return self.loop.main_window()

        window = self.loop.wait_for("the main window did not appear", shown, 45)
        self.skin = self.loop.skin_of_window(self.program, window[2], window[3])
        return copy

    def log_has(self, pattern):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return re.search(pattern, f.read()) is not None
        except OSError:
            return False

    def windows(self, copy):
        ids = self.loop.output("xdotool", "search", "--onlyvisible", "--pid", str(copy.pid)).split()
        return set(ids)

    def window_named(self, copy, name):
        for wid in self.windows(copy):
            if self.loop.output("xdotool", "getwindowname", wid).strip() == name:
                return wid
        return None

    def press_on(self, wid, key):
        """A click on the window's background near its lower right corner (the keys go to it), then the key."""
        info = self.loop.output("xwininfo", "-id", wid)
        v = {k: int(n) for k, n in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        x, y = v["Absolute upper-left X"] + v["Width"] - 6, v["Absolute upper-left Y"] + v["Height"] - 6
        self.loop.click_point(x, y)
        subprocess.run(["xdotool", "key", key], check=True)
        self.loop.move_pointer(0, 0)

    def answers_a_click(self, copy, what):
        """A click on the Help menu opens it within ANSWER_SECONDS; Escape closes it again."""
        before = self.windows(copy)
        self.loop.click(self.skin[HELP_MENU])
        started = time.monotonic()
        end = started + ANSWER_SECONDS
        while not self.windows(copy) - before:
            if time.monotonic() > end:
                self.loop.fail(f"{what}: the window did not answer a click within {ANSWER_SECONDS} s")
            time.sleep(0.05)
        print(f"{what}: the menu opened {time.monotonic() - started:.1f} s after the click")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.loop.wait_for(f"{what}: the menu did not close", lambda: not self.windows(copy) - before, 30)

    def end(self, copy, how, what, bound=END_SECONDS):
        """Ends the copy by SIGTERM or by File > Close; it must be gone within the bound (seconds,
        scaled for a slow build)."""
        bound *= harness.time_scale(self.build)
        started = time.monotonic()
        if how == "sigterm":
            copy.send_signal(signal.SIGTERM)
        else:
            before = self.windows(copy)
            self.loop.click(self.skin[FILE_MENU])
            self.loop.wait_for(f"{what}: the File menu did not open", lambda: self.windows(copy) - before, 30)
            subprocess.run(["xdotool", "key", "--delay", "150", "Down", "Return"], check=True)
            started = time.monotonic()
        try:
            code = copy.wait(timeout=self.loop.ceiling(60))
        except subprocess.TimeoutExpired:
            self.loop.fail(f"{what}: the program did not end after {how} (hang ceiling)")
        took = time.monotonic() - started
        print(f"{what}: the program ended {took:.1f} s after {how}, exit code {code}")
        if took > bound:
            self.loop.fail(f"{what}: the program took {took:.1f} s to end after {how}, more than {bound:.0f} s")
        if code != 0:
            self.loop.fail(f"{what}: the program ended with {code} after {how}")

    def starts_again(self, what):
        """A new copy starts (the one-copy lock is free): its main window, no 'already running' box."""
        copy = self.start()
        copy.send_signal(signal.SIGTERM)
        try:
            code = copy.wait(timeout=self.loop.ceiling(60))
        except subprocess.TimeoutExpired:
            self.loop.fail(f"{what}: the new copy did not end after SIGTERM")
        if code != 0:
            self.loop.fail(f"{what}: the new copy ended with {code}")

    def stop_all(self):
        for copy in self.copies:
            if copy.poll() is None:
                copy.kill()
                copy.wait()
        if self.server and self.server.poll() is None:
            self.server.terminate()
            self.server.wait()


def movie_port(session):
    """The movie port the program told the lesson server in its connect URL."""
    found = []

    def told():
        try:
            with open(session.server_log, encoding="utf-8", errors="replace") as f:
                m = re.search(r"SocketPort=(\d+)", f.read())
        except OSError:
            return False
        if m:
            found.append(int(m.group(1)))
        return bool(found)

    session.loop.wait_for("the program did not load its home page with its movie port", told, 45)
    return found[0]


def scored_answer(session, work, components, procedures):
    """A lesson page with the components and procedures, served; the program started, the movie
    has preloaded the lesson's sentence and the learner (espeak-ng, played into a PulseAudio null
    sink whose monitor the program records) has said it: its SCORE came. (copy, movie)."""
    loop = session.loop
    shutil.copy(os.path.join(session.build, "demo", "lesson1", "s1.owv"), os.path.join(session.lessons, "s1.owv"))
    login = ISLAND_LOGIN.format(service="http://@LESSON_SERVER@/svc/", minutes=5)
    with open(os.path.join(session.lessons, "Default_enUS.htm"), "w") as f:
        f.write(page(login, components, procedures))
    # The session service answers: the session's end is quick.
    os.makedirs(os.path.join(session.lessons, "svc"), exist_ok=True)
    for name in ("APRenewSessionTimeStamp", "APRemoveRecordInSessionTimeStamp"):
        with open(os.path.join(session.lessons, "svc", name), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?><Success><ErrMsg>ok</ErrMsg></Success>')
    port = session.serve()
    # The learner, with a moment of silence before and after.
    speech, learner = os.path.join(work, "speech.wav"), os.path.join(work, "learner.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", speech, SENTENCE], check=True)
    subprocess.run(["sox", speech, learner, "pad", "0.3", "0.5"], check=True)

    copy = session.start()
    loop.wait_for("the engine data did not load", lambda: session.log_has(ENGINE_LOADED), 60)
    movie = loop.MovieClient(movie_port(session))
    movie.send(f'<FlashGame Action="PRELOAD"><Sentences><Sentence Index="0" '
               f'OWVUrl="http://127.0.0.1:{port}/s1.owv">{SENTENCE}</Sentence></Sentences></FlashGame>')
    movie.wait_reply("SENTENCES_READY", 60)
    movie.send(loop.movie_action("RENEW", 'SentenceIdxArray="0" Both'))
    movie.send(loop.movie_action("STARTREC"))
    movie.wait_handled()
    subprocess.run(["paplay", "--device=" + os.environ["KELO_SESSION_SINK"], learner], check=True)
    score = movie.wait_reply('APReturn="SCORE"', 60)
    print(f"the movie's score: {score}")
    return copy, movie


CONTEST = '<AllowAutoRecord/><LessonMode Mode="OralContest" Username="ann" LessonID="C1" ContestID="7"/>'


def upload_procedure(url):
    return (f'<Procedure Name="APUploadUserOWV" URL="{url}">'
            "<AutoData><Lesson>L1</Lesson></AutoData></Procedure>")


def upload_case(session, how, work):
    loop = session.loop
    with open(os.path.join(session.lessons, "upload.txt"), "w") as f:
        f.write("1 thanks")
    copy, movie = scored_answer(session, work, CONTEST, upload_procedure("http://@LESSON_SERVER@/upload.txt"))

    movie.send(loop.movie_action("UPLOAD_STUDENT_AUDIO", 'Idx="0"'))
    loop.wait_for("the answer was not posted", lambda: session.served(r"POST /upload\.txt"), 60)
    box = loop.wait_for("the upload's result box did not come up",
                        lambda: session.window_named(copy, "Uploading Student's Audio Files"), 30)
    session.press_on(box, "Return")  # the learner's OK
    loop.wait_for("the result box did not close", lambda: box not in session.windows(copy), 30)

    # The movie is still served: a progress request is answered, also on a new connection.
    movie.send(loop.movie_action("GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", "PartA"))
    movie.wait_reply("PROGRESS_OF_ANALYZING", 30)
    movie.send(loop.movie_action("STOPREC"))
    movie.close()
    session.end(copy, how, "after the upload")
    session.starts_again("after the upload")


def silent_case(session, how):
    loop = session.loop
    silent = SilentServer()
    login = ISLAND_LOGIN.format(service=f"http://127.0.0.1:{silent.port}/svc/", minutes=1)
    components = ('<ComboBox><List><ListItem Selected="true" Text="Demo teacher" Value="1"/></List></ComboBox>'
                  '<StudentPerformer RecordTimes="999" RecordRequired="false"/>')
    with open(os.path.join(session.lessons, "Default_enUS.htm"), "w") as f:
        f.write(page(login, components))
    session.serve()
    copy = session.start()
    loop.wait_for("the engine data did not load", lambda: session.log_has(ENGINE_LOADED), 60)
    # The keep-alive's first renewal (a minute after the page) reaches the silent service.
    loop.wait_for("the keep-alive's renewal never came", lambda: silent.asked(r"APRenewSessionTimeStamp"), 120)
    session.answers_a_click(copy, "while the session service is silent")
    session.end(copy, how, "while the session service is silent")
    session.starts_again("after a silent session service")


def posts_case(session, how, work):
    """17 score posts (UPLOAD_TEST_SCORE) to a statistics service that never answers, then Close or
    SIGTERM: the program ends within QUICK_END_SECONDS and a new copy starts."""
    loop = session.loop
    silent = SilentServer()
    statistics = (f'<Procedure Name="APUploadStatisticInfo" URL="http://127.0.0.1:{silent.port}/svc/statistics'
                  '?AutoData=#AUTO_DATA#&amp;ClientData=#CLIENT_DATA#"><AutoData><Lesson>L1</Lesson><Doc/></AutoData>'
                  '</Procedure>')
    copy, movie = scored_answer(session, work, "<AllowAutoRecord/>", statistics)
    movie.send(loop.movie_action("STOPREC"))  # the test is over; its scores go up
    for i in range(17):
        movie.send(f'<FlashGame Action="UPLOAD_TEST_SCORE"><Doc><Answer N="{i}"/></Doc></FlashGame>')
    loop.wait_for("the score was not posted", lambda: silent.asked(r"^POST /svc/statistics"), 60)
    session.end(copy, how, "after 17 score posts to a silent server", QUICK_END_SECONDS)
    movie.close()
    session.starts_again("after 17 score posts to a silent server")


def contest_case(session, peer, work):
    """The contest's answers go to an upload address that never answers (silent) or drips its
    reply at 2 KiB/s (drip); SIGTERM while they go: the program ends within QUICK_END_SECONDS,
    no box came, and a new copy starts."""
    loop = session.loop
    if peer == "silent":
        server = SilentServer()
        url, posted = f"http://127.0.0.1:{server.port}/upload", lambda: server.asked(r"^POST /upload")
    else:
        server = harness.StallServer(bytes_per_second=2048)
        url, posted = server.url("/upload"), lambda: server.request_count() >= 1
    try:
        copy, movie = scored_answer(session, work, CONTEST, upload_procedure(url))
        movie.send(loop.movie_action("STOPREC"))  # the contest is over; its answers go up
        movie.send(loop.movie_action("UPLOAD_STUDENT_AUDIO", 'Idx="0"'))
        loop.wait_for("the answers were not posted", posted, 60)
        time.sleep(1)  # the exchange is under way
        if session.window_named(copy, "Uploading Student's Audio Files"):
            loop.fail("a result box came while the upload still ran")
        session.end(copy, "sigterm", f"while the answers go to a {peer} server", QUICK_END_SECONDS)
        movie.close()
        session.starts_again(f"after an upload to a {peer} server")
    finally:
        if peer != "silent":
            server.stop()


CASES = {
    "upload_sigterm": lambda s, w: upload_case(s, "sigterm", w),
    "upload_close": lambda s, w: upload_case(s, "close", w),
    "silent_sigterm": lambda s, w: silent_case(s, "sigterm"),
    "silent_close": lambda s, w: silent_case(s, "close"),
    "posts_sigterm": lambda s, w: posts_case(s, "sigterm", w),
    "posts_close": lambda s, w: posts_case(s, "close", w),
    "contest_silent": lambda s, w: contest_case(s, "silent", w),
    "contest_drip": lambda s, w: contest_case(s, "drip", w),
}


def main(argv):
    if len(argv) != 4 or argv[3] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    source, build, case = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    speech = not case.startswith("silent")
    tools = ["xdotool", "xwininfo"] + (["pactl", "paplay", "espeak-ng", "sox"] if speech else [])
    for tool in tools:
        if not shutil.which(tool):
            print(f"kelo_session_test: {tool} is missing", file=sys.stderr)
            return 77
    loop = load_loop(source)
    work = tempfile.mkdtemp(prefix="kelo-session.")
    sink_module = None
    pulse_server = None
    if speech:
        info = subprocess.run(["pactl", "info"], capture_output=True, text=True, check=False)
        m = re.search(r"^Server String: (.+)$", info.stdout, re.M)
        if info.returncode != 0 or not m:
            print("kelo_session_test: no PulseAudio server", file=sys.stderr)
            return 77
        pulse_server = m.group(1)
    for folder in ("settings", "home", "run", "cache"):
        os.makedirs(os.path.join(work, folder), mode=0o700)
    os.environ.update(KELO_SETTINGS_DIR=os.path.join(work, "settings"), HOME=os.path.join(work, "home"),
                      XDG_RUNTIME_DIR=os.path.join(work, "run"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                      KELO_REFUSE_WINDOW_THREAD_TRANSFERS="1")  # a transfer on the window's thread stops it
    session = Session(source, build, loop, work)
    try:
        if pulse_server:
            sink = f"kelo_session_{os.getpid()}"
            os.environ["PULSE_SERVER"] = pulse_server
            sink_module = subprocess.run(["pactl", "load-module", "module-null-sink", "rate=22050", "channels=1",
                                          f"sink_name={sink}"], capture_output=True, text=True,
                                         check=True).stdout.strip()
            os.environ.update(PULSE_SOURCE=sink + ".monitor", KELO_SESSION_SINK=sink)
        session.stage()
        CASES[case](session, work)
    finally:
        session.stop_all()
        if sink_module:
            subprocess.run(["pactl", "unload-module", sink_module], check=False)
        shutil.rmtree(work, ignore_errors=True)
    print(f"kelo_session_test {case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
