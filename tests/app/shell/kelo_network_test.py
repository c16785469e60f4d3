#!/usr/bin/python3
"""Closing never waits on the network: the real program (the build's Kelo, staged by
kelo_harness) on the test lesson server's pages, driven from outside on the current X display.

    kelo_network_test.py SOURCE_DIR BUILD_DIR CASE

Cases:
  preload_sigterm   a movie's PRELOAD of 5 voice files whose server stalls after its headers;
                    SIGTERM while they download: the program ends with 0 within a few seconds,
                    its one-copy lock free, and a new copy starts
  preload_close     the same, closed by the learner (Escape, the Close path)
  update_sigterm    an update offer accepted (Yes in the program's question box) whose download
                    trickles at 2 bytes a second; SIGTERM with the downloading notice open: the
                    program ends within a few seconds and a new copy starts
  preload_missing   a PRELOAD of 20 voice files the server does not have: one error box for the
                    preload, not one per file; once it is dismissed no other box shows, and a
                    later PRELOAD of one missing file shows its own one box
  update_escape, update_closebox
                    the update's downloading notice (as in update_sigterm) closed by the learner
                    with Escape or its close box: the download and the program end within 3 s
  menu_sigterm, menu_sigint, menu_sighup
                    the File menu open over the window: the signal ends the program within 3 s
  closeapp_box      the failed preload's box open over the window: the movie's CLOSEAPP ends it
                    and the program within 3 s
  web_silent_peers  eight peers on the web-command port that connect and say nothing, reconnecting
                    whenever they are closed: the page's SELECT_TEACHER is obeyed within 5 s (a tenth of one when idle), both
                    while they first wait and after each has been closed and has come again

"Within a few seconds" is a bound of 15 s (scaled for slow builds), far above what the program
needs and far below the 20 s in which a stalled download would give up by itself; only a hang
past the ceiling fails a wait. Exit code 0 when every step held.
"""
import os
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelo_harness as harness  # noqa: E402

QUIT_BOUND_SECONDS = 15
# Where nothing hangs on the network any more: what ending may take. Idle it takes 0.2-1.3 s; a
# signal that comes while the engine data still load waits for them (12.5 s seen in the sanitizer
# build on a busy machine); the faults this guards against never ended.
QUICK_BOUND_SECONDS = 8
FILE_MENU = 6  # the File button's place in the skin
# Any 32 bytes in base64: the offer is asked for and fetched; it never comes whole, so nothing
# is checked against the key.
UPDATE_KEY = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="


def success(extra=""):
    return f'<?xml version="1.0" encoding="utf-8"?><Success><ErrMsg>ok</ErrMsg>{extra}</Success>'


def lesson_page(procedures=""):
    """The home page: a session's island, and the page's procedures."""
    island = ('<KeloApplication><LoginInfo SessionID="S3CR3T" WebServiceURL="http://@LESSON_SERVER@/svc/" '
              'SessionControlTimeInterval="5" AccountID="acc" UserName="user" NickName="n"/>'
              f'<Components></Components><RPC>{procedures}</RPC></KeloApplication>')
    return ('<!DOCTYPE html>\n<HTML><Head><META http-equiv="Content-Type" content="text/html; charset=UTF-8">'
            f'<title>Lesson</title></Head>\n<Body><P>Lesson page</P>\n<xml ID=Kelo>{island}</xml>\n</Body></HTML>\n')


def session_files(procedures=""):
    return {
        "Default_enUS.htm": lesson_page(procedures),
        "svc/APRenewSessionTimeStamp": success(),
        "svc/APRemoveRecordInSessionTimeStamp": success(),
    }


def start_lesson(world):
    world.serve(session_files())
    copy = world.start()
    copy.wait_until("the lesson page was not asked for", lambda: world.served(r"^GET /Default_enUS\.htm"), 30)
    return copy


def stalled_preload(world, close):
    stall = harness.StallServer()
    try:
        copy = start_lesson(world)
        movie = harness.MovieClient(copy.movie_port(), world.ceiling(30))
        movie.send(harness.preload_message([stall.url(f"/lesson/s{i}.owv") for i in range(5)]))
        copy.wait_until("the preload's download did not begin", lambda: stall.request_count() >= 1, 60)
        if close:
            copy.escape()
            copy.ended_within("Escape during a stalled preload", QUIT_BOUND_SECONDS)
        else:
            copy.terminate(QUIT_BOUND_SECONDS)
        movie.close()
        world.check_restart()
    finally:
        stall.stop()


def update_offer_page(world, stall):
    offer = ("<RequestActions><Action Name=\"AutoUpdateInfo\"><AutoUpdateInfo><DownloadFlag>yes</DownloadFlag>"
             f"<DownloadURL>{stall.url('/update/kelo-update.exe')}</DownloadURL><CurrentVersion>9999</CurrentVersion>"
             "<FileSize>1000000</FileSize></AutoUpdateInfo></Action></RequestActions>")
    procedure = ('<Procedure Name="APUploadKeloSettings" URL="http://@LESSON_SERVER@/svc/settings.xml'
                 '?AutoData=#AUTO_DATA#&amp;ClientData=#CLIENT_DATA#"><AutoData><Lesson>L1</Lesson></AutoData>'
                 '</Procedure>')
    files = session_files(procedure)
    files["svc/settings.xml"] = success(offer)
    world.serve(files)


def stalled_update(world, how="sigterm"):
    stall = harness.StallServer(bytes_per_second=2)
    try:
        update_offer_page(world, stall)
        world.machine_value("UpdatePublicKey", text=UPDATE_KEY)
        copy = world.start()
        # The question: the program's own box, Yes at its place in the box.
        question = copy.wait_until("the update was not offered", lambda: copy.boxes(), 60)
        wid, (x, y, w, h) = next(iter(question.items()))
        copy.click(x + 84 + 28, y + 148 + 12)
        copy.wait_until("the update's download did not begin", lambda: stall.request_count() >= 1, 60)
        notice = copy.wait_until("the downloading notice did not show", lambda: copy.boxes(), 30)
        if how == "sigterm":
            copy.terminate(QUIT_BOUND_SECONDS)
        else:
            wid, (x, y, w, h) = next(iter(notice.items()))
            if how == "escape":
                copy.click(x + w // 2, y + 20)  # the notice takes the keyboard (no window manager runs)
                harness.output("xdotool", "key", "Escape")
            else:
                copy.click(x + 261 + 8, y + 2 + 8)  # its close box, top right
            copy.ended_within(f"the downloading notice closed ({how})", QUICK_BOUND_SECONDS)
        world.check_restart()
    finally:
        stall.stop()


def menu_signal(world, signal_number):
    """The File menu open over the window; the signal ends the program."""
    copy = start_lesson(world)
    before = set(copy.windows())
    copy.click_item(FILE_MENU)
    copy.wait_until("the File menu did not open", lambda: set(copy.windows()) - before, 30)
    copy.process.send_signal(signal_number)
    copy.ended_within(f"{signal.Signals(signal_number).name} with a menu open", QUICK_BOUND_SECONDS)
    world.check_restart()


def closeapp_over_box(world):
    """The failed preload's box open over the window; the movie asks to close the program."""
    copy = start_lesson(world)
    movie = harness.MovieClient(copy.movie_port(), world.ceiling(30))
    movie.send(harness.preload_message([world.url("/lesson/missing.owv")]))
    copy.wait_until("no box showed for the failed preload", lambda: copy.boxes(), 120)
    movie.send("CLOSEAPP")  # the movie's close request: the bare word
    copy.ended_within("CLOSEAPP with the failed preload's box open", QUICK_BOUND_SECONDS)
    movie.close()
    world.check_restart()


def missing_preload(world):
    copy = start_lesson(world)
    movie = harness.MovieClient(copy.movie_port(), world.ceiling(30))

    def preload_failed(count):
        movie.send(harness.preload_message([world.url(f"/lesson/missing{i}.owv") for i in range(count)]))
        reply = movie.reply(world.ceiling(120))
        if reply is None or 'APReturn="SYS_ERROR"' not in reply:
            raise harness.Failure(f"the preload of {count} missing files was answered with {reply!r}\n"
                                  f"{world.log_tail()}")

    def one_box(what):
        """The failed preload's box: one over the window, dismissed (Return), and none after it."""
        copy.wait_until(f"no box showed for {what}", lambda: copy.boxes(), 30)
        boxes = copy.boxes()
        if len(boxes) != 1:
            raise harness.Failure(f"{what} stacked {len(boxes)} boxes over the window, not one")
        (box, (x, y, w, h)), = boxes.items()
        copy.click(x + w // 2, y + h // 2)  # the box takes the keyboard (no window manager runs)
        harness.output("xdotool", "key", "Return")
        copy.wait_until(f"the box of {what} did not close", lambda: box not in copy.boxes(), 30)
        left = copy.boxes()
        if left:
            raise harness.Failure(f"after the box of {what}, {len(left)} more showed")
        print(f"{what}: one box", flush=True)

    preload_failed(20)
    one_box("a preload of 20 missing files")
    preload_failed(1)
    one_box("a preload of 1 missing file")
    if not copy.log_has(r"missing19\.owv"):
        raise harness.Failure("the log does not name the last missing file")
    movie.close()
    copy.terminate(QUIT_BOUND_SECONDS)


# Behind silent peers a page's command is obeyed in a tenth of a second on an idle machine; held
# out, it waited for a silent peer's 10 s or failed to connect after 30 s. The bound keeps well
# clear of both and of a busy machine's delays (1.1 s seen with the whole suite running).
PAGE_COMMAND_BOUND_SECONDS = 5


def web_behind_silent_peers(world):
    copy = start_lesson(world)
    web_port = copy.bridge_ports()[2]
    if web_port <= 0:
        raise harness.Failure("the program serves no web commands (no port bound)")
    peers = harness.SilentPeers(web_port, 8)
    try:
        # Connected, or waiting to be: a server that takes one connection at a time has more
        # than its listening queue holds.
        copy.wait_until("the silent peers did not connect", peers.all_in, 30)

        def page_command(teacher, what):
            sent = time.monotonic()
            try:
                page = socket.create_connection(("127.0.0.1", web_port), timeout=world.ceiling(30))
            except OSError as error:
                raise harness.Failure(f"the page could not connect {what}: {error} after "
                                      f"{time.monotonic() - sent:.1f} s\n{world.log_tail()}") from None
            try:
                page.sendall(f"SELECT_TEACHER {teacher}\n".encode())
                copy.wait_until(f"the page's command was not obeyed {what}",
                                lambda: copy.log_has(rf"the page selects teacher \[{teacher}\]"), 30)
                seconds = time.monotonic() - sent
            finally:
                page.close()
            print(f"the page's command {what}: obeyed after {seconds:.2f} s", flush=True)
            if seconds > world.bound(PAGE_COMMAND_BOUND_SECONDS):
                raise harness.Failure(f"the page's command {what} took {seconds:.1f} s, more than "
                                      f"{world.bound(PAGE_COMMAND_BOUND_SECONDS):.1f} s\n{world.log_tail()}")

        page_command("T1", "behind eight silent peers")
        if peers.connected() != 8:
            raise harness.Failure(f"only {peers.connected()} of the eight silent peers are connected")
        # The program closes a silent connection after a while; each peer comes again at once.
        copy.wait_until("the silent peers were not closed and did not come again",
                        lambda: peers.least_connects() >= 2 and peers.connected() == 8, 60)
        page_command("T2", "behind eight silent peers that came again")
    finally:
        peers.stop()
    copy.terminate(QUIT_BOUND_SECONDS)


CASES = {
    "preload_sigterm": lambda world: stalled_preload(world, close=False),
    "preload_close": lambda world: stalled_preload(world, close=True),
    "update_sigterm": stalled_update,
    "preload_missing": missing_preload,
    "update_escape": lambda world: stalled_update(world, "escape"),
    "update_closebox": lambda world: stalled_update(world, "closebox"),
    "menu_sigterm": lambda world: menu_signal(world, signal.SIGTERM),
    "menu_sigint": lambda world: menu_signal(world, signal.SIGINT),
    "menu_sighup": lambda world: menu_signal(world, signal.SIGHUP),
    "closeapp_box": closeapp_over_box,
    "web_silent_peers": web_behind_silent_peers,
}


def main(argv):
    if len(argv) != 4 or argv[3] not in CASES:
        print(f"usage: {argv[0]} SOURCE_DIR BUILD_DIR {{{'|'.join(CASES)}}}", file=sys.stderr)
        return 2
    world = harness.World(argv[1], argv[2], argv[3])
    try:
        CASES[argv[3]](world)
    except harness.Failure as failure:
        print(f"kelo_network_test {argv[3]}: {failure}", file=sys.stderr)
        return 1
    finally:
        world.close()
    print(f"kelo_network_test {argv[3]}: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
