"""Starting and stopping the real program for program-level tests, on the current X display.

    import kelo_harness as harness
    world = harness.World(source_dir, build_dir, "name")   # a fresh user and install
    world.serve({"Default_enUS.htm": page_bytes, ...})      # the test lesson server's pages
    copy = world.start()                                     # the program, its window shown
    ...
    seconds = copy.terminate()                               # SIGTERM; ended with 0
    world.check_lock_free(); world.start().terminate()       # the one-copy lock went with it
    world.close()

A World is one learner's machine: private settings, home, runtime (the one-copy lock's folder) and
cache folders, and an install staged in its own folder: links to the build's program, libraries,
engine data, skins and fonts, with its own kelo.ini (kelo-install-settings) that points the
program's home page at the World's lesson server (tools/lesson-server, serving the files given to
serve()). Settings of the machine scope may be added before a start (machine_value).

Program drives the started copy only from outside: its window (xdotool, xwininfo), its log
(~/Documents/Zorvan.Log at debug level), its signals, and the movie port it binds (MovieClient
speaks the movie's protocol: zero-terminated XML messages). StallServer is a peer of 127.0.0.1
that answers with headers and then sends nothing (or a trickle) for as long as it runs;
SilentPeers connect to a port and say nothing, reconnecting whenever they are closed.

Every wait polls a condition and ends as soon as it holds; its limit is a hang ceiling scaled by
KELO_TEST_TIME_SCALE and the build's factor (tools/test-time.sh), never a time the program must
beat. A failing check raises Failure with the end of the program's log.
"""
import functools
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

CONTENT = 3  # the lesson page's place in the skin


@functools.cache
def demo_loop():
    """The demo loop's helpers (tools/shell/demo-loop-kelo.py): the skin of the main window, the
    pointer's moves and clicks."""
    import importlib.util
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "..", "tools", "shell", "demo-loop-kelo.py")
    spec = importlib.util.spec_from_file_location("demo_loop", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Failure(Exception):
    pass


def time_scale(build):
    """The build's factor (KELO_BUILD_TIME_SCALE) times KELO_TEST_TIME_SCALE, as tools/test-time.sh."""
    scale = 1.0
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            m = re.search(r"^KELO_BUILD_TIME_SCALE:INTERNAL=(\d+)$", f.read(), re.MULTILINE)
            if m:
                scale = float(m.group(1))
    except OSError:
        pass
    try:
        extra = float(os.environ.get("KELO_TEST_TIME_SCALE", ""))
        if 0 < extra <= 1000:
            scale *= extra
    except ValueError:
        pass
    return scale


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False).stdout


class World:
    def __init__(self, source, build, name):
        self.source = os.path.abspath(source)
        self.build = os.path.abspath(build)
        self.bin = os.path.join(self.build, "bin")
        self.scale = time_scale(self.build)
        self.work = tempfile.mkdtemp(prefix=f"kelo-{name}.", dir=os.environ.get("TMPDIR"))
        self.env = dict(os.environ)
        for folder in ("settings", "home", "run", "cache", "install", "lessons"):
            os.mkdir(os.path.join(self.work, folder), 0o700)
        # A transfer on the program's window thread stops it loudly (platform/HttpClient.h).
        self.env.update(KELO_SETTINGS_DIR=self.path("settings"), HOME=self.path("home"),
                        XDG_RUNTIME_DIR=self.path("run"), XDG_CACHE_HOME=self.path("cache"),
                        KELO_REFUSE_WINDOW_THREAD_TRANSFERS="1")
        self.log = os.path.join(self.path("home"), "Documents", "Zorvan.Log")
        self.server = None
        self.server_port = None
        self.copies = []
        self.machine = {}
        self._stage()

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def ceiling(self, seconds):
        """A wait's limit: the idle-machine seconds, at least 30, scaled."""
        return max(seconds, 30) * self.scale

    def bound(self, seconds):
        """A bound on something the program must do (as ending after SIGTERM), scaled, far under
        the hang ceiling of the test."""
        return seconds * self.scale

    def _stage(self):
        """The install: links to everything of the build's program folder (the program runs from
        there, so its engine data and libraries are the build's), and a kelo.ini of its own."""
        install = self.path("install")
        for entry in os.listdir(self.bin):
            if entry != "kelo.ini":
                os.symlink(os.path.join(self.bin, entry), os.path.join(install, entry))

    def machine_value(self, name, text=None, dword=None):
        """A value of the machine scope under the program's key (before start)."""
        self.machine[name] = f'dword:{dword:08x}' if dword is not None else 'sz:"' + text.replace('"', '\\"') + '"'

    def serve(self, files):
        """Starts the test lesson server on the lessons folder, with the files given (path ->
        bytes or text; "@LESSON_SERVER@" in pages becomes its host and port). The program's home
        page is its /Default_enUS.htm."""
        for name, data in files.items():
            target = self.path("lessons", name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data.encode("utf-8") if isinstance(data, str) else data)
        if self.server:
            return
        self.server_log = self.path("server.log")
        self.server = subprocess.Popen([os.path.join(self.bin, "kelo-lesson-server"), self.path("lessons")],
                                       stdout=open(self.server_log, "wb"), stderr=subprocess.STDOUT)
        self.server_port = self.wait_for("the lesson server did not start", self._server_port, 10)
        done = subprocess.run([os.path.join(self.bin, "kelo-install-settings"), self.path("install"),
                               f"http://127.0.0.1:{self.server_port}/Default_%s.htm?"], env=self.env,
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"kelo-install-settings failed: {done.stderr}")

    def _server_port(self):
        if self.server.poll() is not None:
            raise Failure("the lesson server ended")
        try:
            with open(self.server_log, encoding="utf-8", errors="replace") as f:
                first = f.readline().strip()
        except OSError:
            return None
        return int(first) if first.isdigit() else None

    def url(self, path):
        return f"http://127.0.0.1:{self.server_port}{path}"

    def served(self, pattern):
        """How many requests of the lesson server's log match the pattern (case ignored)."""
        try:
            with open(self.server_log, encoding="utf-8", errors="replace") as f:
                return len(re.findall(pattern, f.read(), re.IGNORECASE | re.MULTILINE))
        except OSError:
            return 0

    def _write_machine_settings(self):
        settings = self.path("settings", "machine.settings")
        lines = []
        if os.path.exists(settings):
            with open(settings, encoding="utf-8") as f:
                lines = [line for line in f.read().splitlines()
                         if not any(line.startswith(f'"{n}"=') for n in self.machine)]
        if not lines:
            lines = ['["SOFTWARE\\\\Vamlo\\\\Kelo\\\\CurrentVersion"]',
                     '"HomeDirectory"=sz:"' + self.path("install") + '/"']
        lines += ['"vessadbug"=dword:00000005'] if not any(l.startswith('"vessadbug"') for l in lines) else []
        lines += [f'"{name}"={value}' for name, value in self.machine.items()]
        with open(settings, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        # The learner has done the sound check (InitValue 7: the room measured), so no first-use
        # wizard opens over the window.
        user = self.path("settings", "user.settings")
        text = ""
        if os.path.exists(user):
            with open(user, encoding="utf-8") as f:
                text = f.read()
        header = '["SOFTWARE\\\\Vamlo\\\\Kelo\\\\CurrentVersion"]\n'
        if '"InitValue"' not in text:
            if header not in text:
                text += "\n" + header
            text = text.replace(header, header + '"InitValue"=dword:00000007\n', 1)
            with open(user, "w", encoding="utf-8") as f:
                f.write(text)

    def start(self, wait_for_engine=True):
        """Starts a copy of the program and waits for its main window (and, by default, for its
        engine data, before which its movie commands wait)."""
        self._write_machine_settings()
        copy = Program(self)
        self.copies.append(copy)
        copy.wait_until("the main window did not appear", copy.main_window, 60)
        if wait_for_engine:
            copy.wait_until("the engine data did not load", lambda: copy.log_has(r"<LoadVessaEngineData> engine data loaded"), 60)
        return copy

    def wait_for(self, what, condition, seconds):
        end = time.monotonic() + self.ceiling(seconds)
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                raise Failure(f"{what} (waited {self.ceiling(seconds):.0f} s)")
            time.sleep(0.1)

    def lock_held(self):
        """Whether a one-copy lock in the runtime folder is held by a process."""
        for lock in os.listdir(self.path("run")):
            if lock.startswith("VessaPreventSecondInstance-"):
                if subprocess.run(["flock", "-n", self.path("run", lock), "true"]).returncode != 0:
                    return True
        return False

    def check_restart(self):
        """The one-copy lock is free and a new copy starts (its main window shows); it is ended."""
        if self.lock_held():
            raise Failure("the one-copy lock is still held after the program ended")
        again = self.start()
        again.terminate()

    def log_tail(self, lines=80):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return "\n".join(f.read().splitlines()[-lines:])
        except OSError:
            return "(no log)"

    def close(self):
        for copy in self.copies:
            copy.kill()
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
        shutil.rmtree(self.work, ignore_errors=True)


class Program:
    """A running copy of the program."""

    def __init__(self, world):
        self.world = world
        try:
            self.log_offset = os.path.getsize(world.log)  # this copy's lines come after
        except OSError:
            self.log_offset = 0
        self.process = subprocess.Popen([os.path.join(world.path("install"), "Kelo")], env=world.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_until(self, what, condition, seconds):
        def checked():
            if not self.running():
                raise Failure(f"{what}: the program ended ({self.process.returncode})\n{self.world.log_tail()}")
            return condition()
        try:
            return self.world.wait_for(what, checked, seconds)
        except Failure as failure:
            raise Failure(f"{failure}\n{self.world.log_tail()}") from None

    def log_text(self):
        try:
            if os.path.getsize(self.world.log) < self.log_offset:
                self.log_offset = 0  # the copy began the log afresh
            with open(self.world.log, encoding="utf-8", errors="replace") as f:
                f.seek(self.log_offset)
                return f.read()
        except OSError:
            return ""

    def log_has(self, pattern):
        return re.search(pattern, self.log_text()) is not None

    def windows(self):
        """Window id -> (x, y, w, h) of the copy's visible windows larger than 20 x 20."""
        found = {}
        for wid in output("xdotool", "search", "--onlyvisible", "--pid", str(self.pid)).split():
            info = output("xwininfo", "-id", wid)
            values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
            if len(values) == 4 and values["Width"] > 20 and values["Height"] > 20:
                found[wid] = (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                              values["Height"])
        return found

    def main_window(self):
        """(id, (x, y, w, h)) of the copy's main window: its widest visible window of at least 600
        pixels named "Kelo"."""
        best = None
        for wid, box in self.windows().items():
            if box[2] >= 600 and output("xdotool", "getwindowname", wid).strip() == "Kelo":
                if best is None or box[2] > best[1][2]:
                    best = (wid, box)
        return best

    def boxes(self):
        """The copy's visible windows other than its main window."""
        main = self.main_window()
        return {wid: box for wid, box in self.windows().items() if not main or wid != main[0]}

    def bridge_ports(self):
        """The movie's, the policy's and the web commands' ports the copy bound."""
        m = self.wait_until("the movie port was not bound",
                            lambda: re.search(r"Create and Bind use Port1 \[(\d+)\], Port2 \[(\d+)\], "
                                              r"Port3 \[(-?\d+)\]", self.log_text()), 30)
        return tuple(int(port) for port in m.groups())

    def movie_port(self):
        return self.bridge_ports()[0]

    def click(self, x, y):
        demo_loop().click_point(x, y)

    def skin(self):
        """Item id -> (x, y, w, h) of the skin the main window shows (tools/shell/demo-loop-kelo.py)."""
        main = self.main_window()
        if not main:
            raise Failure("no main window")
        return demo_loop().skin_of_window(self.world.path("install") + "/", main[1][2], main[1][3])

    def click_item(self, item):
        """A click at the middle of a skin item of the main window, where the window is now."""
        x, y, w, h = self.skin()[item]
        wx, wy, _, _ = self.main_window()[1]
        self.click(wx + x + w // 2, wy + y + h // 2)

    def escape(self):
        """The learner presses Escape in the main window: a click on the lesson page gives it the
        keyboard (no window manager runs), then the key."""
        x, y, w, h = self.skin()[CONTENT]
        wx, wy, _, _ = self.main_window()[1]
        self.click(wx + x + w // 2, wy + y + h - 40)
        subprocess.run(["xdotool", "key", "Escape"], check=True)

    def ended_within(self, what, bound_seconds):
        """Waits for the copy to end (up to the hang ceiling); fails when it took longer than the
        bound (scaled) or ended with a code other than 0. The seconds it took."""
        started = time.monotonic()
        limit = self.world.ceiling(max(bound_seconds * 4, 120))
        try:
            code = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: the program still ran after {limit:.0f} s\n{self.world.log_tail()}") from None
        seconds = time.monotonic() - started
        print(f"{what}: the program ended with {code} after {seconds:.2f} s", flush=True)
        if code != 0:
            raise Failure(f"{what}: the program ended with {code}, not 0\n{self.world.log_tail()}")
        if seconds > self.world.bound(bound_seconds):
            raise Failure(f"{what}: the program took {seconds:.1f} s to end, more than "
                          f"{self.world.bound(bound_seconds):.0f} s\n{self.world.log_tail()}")
        return seconds

    def terminate(self, bound_seconds=15):
        self.process.send_signal(signal.SIGTERM)
        return self.ended_within("SIGTERM", bound_seconds)

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()


def MovieClient(port, connect_seconds):
    """A lesson movie on the program's movie port (the demo loop's client)."""
    return demo_loop().MovieClient(port, connect_seconds)


def preload_message(urls):
    sentences = "".join(f'<Sentence Index="{i}" OWVUrl="{url}"/Sentence>' for i, url in enumerate(urls))
    return f'<FlashGame Action="PRELOAD"><Sentences>{sentences}</Sentences></FlashGame>'


class SilentPeers:
    """count peers of 127.0.0.1 on a port that connect and send nothing; each one that is closed
    connects again at once, until stop()."""

    def __init__(self, port, count):
        self.port = port
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.open = {}  # peer -> its socket while connected
        self.attempts = [0] * count  # connections tried by each peer
        self.connects = [0] * count  # connections made by each peer
        self.threads = [threading.Thread(target=self._run, args=(i,), daemon=True) for i in range(count)]
        for thread in self.threads:
            thread.start()

    def _run(self, peer):
        while not self.stopping.is_set():
            with self.lock:
                self.attempts[peer] += 1
            try:
                conn = socket.create_connection(("127.0.0.1", self.port), timeout=1)
            except OSError:
                continue  # a full listening queue: try again
            conn.settimeout(0.2)
            with self.lock:
                self.open[peer] = conn
                self.connects[peer] += 1
            try:
                while not self.stopping.is_set():
                    try:
                        if not conn.recv(4096):
                            break
                    except socket.timeout:
                        continue
            except OSError:
                pass
            with self.lock:
                self.open.pop(peer, None)
            conn.close()

    def connected(self):
        with self.lock:
            return len(self.open)

    def all_in(self):
        """Every peer is connected, or has tried more than once (a full listening queue)."""
        with self.lock:
            return all(peer in self.open or tried >= 2 for peer, tried in enumerate(self.attempts))

    def least_connects(self):
        with self.lock:
            return min(self.connects)

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(timeout=5)


class StallServer:
    """An HTTP peer on 127.0.0.1 that answers every request with "200 OK" headers announcing a
    large body, then sends bytes_per_second of it (0: nothing) until it stops; without headers it
    stays silent (reads the request, answers nothing). A request whose line matches a pattern of
    answers gets that body at once instead. Connections are bounded (the oldest go), and it stops
    by itself after max_seconds."""

    def __init__(self, bytes_per_second=0, max_seconds=900, max_connections=64, headers=True, answers=None):
        self.rate = bytes_per_second
        self.headers = headers
        self.answers = answers or {}
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.open = []
        self.max_connections = max_connections
        self.deadline = time.monotonic() + max_seconds
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def _accept(self):
        self.listener.settimeout(0.2)
        while not self.stopping.is_set() and time.monotonic() < self.deadline:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            with self.lock:
                self.open.append(conn)
                while len(self.open) > self.max_connections:
                    self.open.pop(0).close()
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(10)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                data = conn.recv(4096)
                if not data:
                    return
                head += data
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            with self.lock:
                self.requests.append(line)
            for pattern, body in self.answers.items():
                if re.search(pattern, line):
                    data = body.encode("utf-8")
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                                 b"Content-Length: %d\r\n\r\n" % len(data) + data)
                    return
            if self.headers:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             b"Content-Length: 100000000\r\n\r\n")
            while not self.stopping.wait(1.0) and time.monotonic() < self.deadline:
                if self.rate and self.headers:
                    conn.sendall(b"\0" * self.rate)
        except OSError:
            pass
        finally:
            conn.close()

    def request_count(self):
        with self.lock:
            return len(self.requests)

    def asked(self, pattern):
        """Whether a request line matched the pattern."""
        with self.lock:
            return any(re.search(pattern, line) for line in self.requests)

    def stop(self):
        self.stopping.set()
        self.listener.close()
        with self.lock:
            for conn in self.open:
                try:
                    conn.close()
                except OSError:
                    pass
        self.thread.join(timeout=5)
