#!/usr/bin/python3
"""No transfer holds the window: the real program (the build's Kelo, staged by kelo_harness) on
the test lesson server's pages, while a peer of 127.0.0.1 keeps one of its transfers waiting.

    kelo_transfer_test.py SOURCE_DIR BUILD_DIR CASE

CASE is WHAT_PEER_END:
  WHAT  sentence   the page's teacher sentence (its TeacherPerformer's OWVUrl) lies on the peer
        actions    the page's two procedures (APUploadKeloSettings) are sent to the peer
        teacher    the page lists two teachers; the page's web command SELECT_TEACHER 2 tells
                   the session service, which answers everything but the teacher change
  PEER  silent     the peer accepts and never answers
        stalled    the peer answers with headers, then sends nothing
        dripping   the peer sends its body at 2 KiB a second
  END   sigterm, close (File > Close), escape (Escape in the main window)

Once the peer holds the transfer, the window answers a click: the Help menu opens within a second
of it (and closes on Escape); then the program ends within 3 s of END, its one-copy lock free, and
a new copy starts. Bounds scale with the build's factor (tools/test-time.sh); waits for what must
happen poll up to a hang ceiling. Exit code 0 when every step held.
"""
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelo_harness as harness  # noqa: E402

ANSWER_SECONDS = 1
END_SECONDS = 3
FILE_MENU, HELP_MENU = 6, 8
PEERS = {"silent": dict(headers=False), "stalled": dict(), "dripping": dict(bytes_per_second=2048)}


def success(extra=""):
    return f'<?xml version="1.0" encoding="utf-8"?><Success><ErrMsg>ok</ErrMsg>{extra}</Success>'


def page(service, components="", procedures=""):
    island = (f'<KeloApplication><LoginInfo SessionID="S3CR3T" WebServiceURL="{service}" '
              'SessionControlTimeInterval="5" AccountID="acc" UserName="user" NickName="n"/>'
              f'<Components>{components}</Components><RPC>{procedures}</RPC></KeloApplication>')
    return ('<!DOCTYPE html>\n<HTML><Head><META http-equiv="Content-Type" content="text/html; charset=UTF-8">'
            f'<title>Lesson</title></Head>\n<Body><P>Lesson page</P>\n<xml ID=Kelo>{island}</xml>\n</Body></HTML>\n')


def serve_sentence(world, peer):
    sentence = f'<TeacherPerformer Type="Both" OWVUrl="{peer.url("/lesson/s1.owv")}" PlayTimes="1"/>'
    world.serve({"Default_enUS.htm": page("http://@LESSON_SERVER@/svc/", sentence),
                 "svc/APRenewSessionTimeStamp": success(), "svc/APRemoveRecordInSessionTimeStamp": success()})


def serve_actions(world, peer):
    procedures = "".join(f'<Procedure Name="APUploadKeloSettings" URL="{peer.url(f"/svc/settings{i}.xml")}'
                         '?AutoData=#AUTO_DATA#&amp;ClientData=#CLIENT_DATA#"><AutoData><Lesson>L1</Lesson>'
                         '</AutoData></Procedure>' for i in range(2))
    world.serve({"Default_enUS.htm": page("http://@LESSON_SERVER@/svc/", procedures=procedures),
                 "svc/APRenewSessionTimeStamp": success(), "svc/APRemoveRecordInSessionTimeStamp": success()})


def serve_teacher(world, peer):
    teachers = ('<ComboBox><List><ListItem Selected="true" Text="Ann" Value="1"/>'
                '<ListItem Selected="false" Text="Bob" Value="2"/></List></ComboBox>')
    world.serve({"Default_enUS.htm": page(peer.url("/svc/"), teachers)})


def change_teacher(copy):
    """The page's web command on the program's web-command port: the second teacher."""
    m = copy.wait_until("the web-command port was not bound",
                        lambda: re.search(r"Create and Bind use Port1 \[\d+\], Port2 \[\d+\], Port3 \[(\d+)\]",
                                          copy.log_text()), 30)
    with socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=10) as command:
        command.sendall(b"SELECT_TEACHER 2\n")
        time.sleep(0.2)


WHAT = {
    # What the page holds, what starts the transfer (after the page), the peer's request it waits for.
    "sentence": (serve_sentence, None, r"^GET /lesson/s1\.owv"),
    "actions": (serve_actions, None, r"/svc/settings0\.xml"),
    "teacher": (serve_teacher, change_teacher, r"/svc/APChangeTeacherID"),
}


def answers_a_click(copy, what):
    """A click on the Help menu opens it within ANSWER_SECONDS; Escape closes it again."""
    before = set(copy.windows())
    copy.click_item(HELP_MENU)
    started = time.monotonic()
    opened = copy.wait_until(f"{what}: the Help menu did not open", lambda: set(copy.windows()) - before, 60)
    took = time.monotonic() - started
    print(f"{what}: the menu opened {took:.2f} s after the click", flush=True)
    if took > copy.world.bound(ANSWER_SECONDS):
        raise harness.Failure(f"{what}: the window took {took:.1f} s to answer a click, more than "
                              f"{copy.world.bound(ANSWER_SECONDS):.1f} s\n{copy.world.log_tail()}")
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    copy.wait_until(f"{what}: the Help menu did not close", lambda: not set(copy.windows()) & opened, 30)


def end(copy, how, what):
    if how == "sigterm":
        copy.terminate(END_SECONDS)
    elif how == "escape":
        copy.escape()
        copy.ended_within(f"{what}: Escape", END_SECONDS)
    else:
        before = set(copy.windows())
        copy.click_item(FILE_MENU)
        copy.wait_until(f"{what}: the File menu did not open", lambda: set(copy.windows()) - before, 30)
        subprocess.run(["xdotool", "key", "--delay", "150", "Down", "Return"], check=True)
        copy.ended_within(f"{what}: File > Close", END_SECONDS)


def run(world, what, peer_kind, how):
    serve, trigger, asked = WHAT[what]
    peer = harness.StallServer(answers={r"/svc/AP(Renew|Remove)": success()}, **PEERS[peer_kind])
    try:
        serve(world, peer)
        copy = world.start()
        if trigger:
            copy.wait_until("the lesson page was not asked for", lambda: world.served(r"^GET /Default_enUS\.htm"), 30)
            trigger(copy)
        copy.wait_until(f"the {what} transfer did not reach the peer", lambda: peer.asked(asked), 60)
        label = f"{what}, {peer_kind} peer"
        answers_a_click(copy, label)
        end(copy, how, label)
        world.check_restart()
    finally:
        peer.stop()


def main(argv):
    parts = argv[3].split("_") if len(argv) == 4 else []
    if len(parts) != 3 or parts[0] not in WHAT or parts[1] not in PEERS or parts[2] not in ("sigterm", "close",
                                                                                          "escape"):
        print(f"usage: {argv[0]} SOURCE_DIR BUILD_DIR {{{'|'.join(WHAT)}}}_{{{'|'.join(PEERS)}}}_"
              "{sigterm|close|escape}", file=sys.stderr)
        return 2
    world = harness.World(argv[1], argv[2], argv[3])
    try:
        run(world, *parts)
    except harness.Failure as failure:
        print(f"kelo_transfer_test {argv[3]}: {failure}", file=sys.stderr)
        return 1
    finally:
        world.close()
    print(f"kelo_transfer_test {argv[3]}: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
