#!/usr/bin/python3
"""Lessons driven by a lesson movie, through the real program (the build's Kelo staged by
kelo_harness on the current X display), the test lesson server's pages of the demo lessons and
the movie port, with a learner synthesised by espeak-ng and played into a PulseAudio null sink
whose monitor the program records:

    kelo_movie_lesson_test.py SOURCE_DIR BUILD_DIR CASE

Cases:
  english_whole     The demo's English sentences, each read whole at 135, 150 and 165 words a
                    minute (espeak-ng's pauses between words are runs of zero samples; the reading
                    starts and ends in digital silence). Each reading is graded from the lesson
                    page (Record, the reading, Stop) and then from the movie (PRELOAD of the
                    sentence, RENEW, STARTREC, the reading, SCORE): the movie's SCORE grades every
                    word, the segment the program kept covers the whole reading, and its overall
                    grade is within 10 points of the page's for the same reading.
  refused_preload   After a lesson's PRELOAD and a practice of its sentence, a PRELOAD whose
                    sentence has Index="1000" is refused (SYS_ERROR) and empties the pool as a
                    failed download does: RENEW 0 answers SYS_ERROR (no such index), PLAYOWV 0
                    plays nothing (no PLAY_OWV_OK), STARTREC answers the failed score, and the
                    learner's reading is neither recorded nor graded.
  asian_pronunciation
                    Movie lessons of the demo's Mandarin and Japanese sentences, read by the
                    learner: result button 24 opens the Pronunciation view, its phonemes in the
                    lesson's own set (Pinyin/BPMF, romaji), with the teacher's words, as the
                    lesson's page does.
  no_upload_address An oral contest's movie page without an upload address: after the learner's
                    answer, UPLOAD_STUDENT_AUDIO brings a message box that says the page gives no
                    upload address (read back by OCR), and nothing is posted.

Every wait polls up to a hang ceiling (kelo_harness). Exit code 0 when every step held, 1 when
one failed (with the program's log), 77 when a tool or the PulseAudio server is missing.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelo_harness as harness  # noqa: E402

RECORD, STOP, PRONUNCIATION = 17, 18, 24
ENGLISH = [("lesson1", "Good morning, how are you today?"), ("lesson2", "I would like a cup of tea, please.")]
SPEEDS = (135, 150, 165)
# Points between the movie's overall grade and the page's for the same reading. They are two
# captures of one file, whose analysis frames fall at different places in it: 6 points apart was
# seen. A reading cut after its first words is graded 2-32 against the page's 78-96.
GRADE_MARGIN = 10
SEGMENT_SLACK_SEC = 0.1  # the kept segment may miss this much of the reading's ends (a frame's step each)


def fail(text, world=None):
    raise harness.Failure(text + (f"\n{world.log_tail()}" if world else ""))


class LearnerSink:
    """A PulseAudio null sink at the program's rate; the program records its monitor (PULSE_SOURCE,
    set before the World copies the environment)."""

    def __init__(self):
        info = subprocess.run(["pactl", "info"], capture_output=True, text=True, check=False)
        m = re.search(r"^Server String: (.+)$", info.stdout, re.M)
        if info.returncode != 0 or not m:
            raise OSError("no PulseAudio server")
        self.name = f"kelo_movie_lesson_{os.getpid()}"
        os.environ["PULSE_SERVER"] = m.group(1)
        self.module = subprocess.run(["pactl", "load-module", "module-null-sink", "rate=22050", "channels=1",
                                      f"sink_name={self.name}"], capture_output=True, text=True,
                                     check=True).stdout.strip()
        os.environ["PULSE_SOURCE"] = self.name + ".monitor"

    def play(self, path):
        subprocess.run(["paplay", f"--device={self.name}", path], check=True)

    def close(self):
        subprocess.run(["pactl", "unload-module", self.module], check=False)


def reading(work, voice, text, speed):
    """espeak-ng's reading of the text at speed words a minute, 22,050 Hz mono, with 0.5 s of digital
    silence before it and 2 s after (the end-pointer's longest pause fits in it). The file and the
    seconds from the first to the last non-zero sample."""
    spoken = os.path.join(work, f"spoken-{speed}.wav")
    learner = os.path.join(work, f"learner-{voice}-{speed}.wav")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", spoken, text], check=True)
    subprocess.run(["sox", spoken, "-r", "22050", "-c", "1", "-b", "16", learner, "pad", "0.5", "2"], check=True)
    with wave.open(learner) as w:
        count = w.getnframes()
        samples = struct.unpack(f"<{count}h", w.readframes(count))
    voiced = [i for i, v in enumerate(samples) if v != 0]
    return learner, (voiced[-1] - voiced[0]) / 22050.0


def lesson_files(build, lesson, movie):
    """The demo lesson's page as the home page (for a movie lesson, allowed to record by itself:
    AllowAutoRecord), its teacher sentence and the style sheet."""
    demo = os.path.join(build, "demo")
    with open(os.path.join(demo, lesson, f"{lesson}.htm"), encoding="utf-8") as f:
        page = f.read()
    if movie:
        page = page.replace("<Components>", "<Components><AllowAutoRecord/>", 1)
    with open(os.path.join(demo, lesson, "s1.owv"), "rb") as f:
        owv = f.read()
    with open(os.path.join(demo, "demo.css"), "rb") as f:
        css = f.read()
    return {"Default_enUS.htm": page, f"{lesson}/s1.owv": owv, "demo.css": css}


def recording(copy):
    """True while the program has its recording device open."""
    return harness.demo_loop().program_streams("source-outputs", copy.pid) > 0


def capturing(copy):
    """True once the recording runs (the device is open before that): a reading starts only then."""
    return harness.demo_loop().program_capturing(copy.pid)


def start_page_lesson(world, lesson):
    """The program on the lesson's page, its teacher sentence fetched."""
    world.serve(lesson_files(world.build, lesson, movie=False))
    copy = world.start()
    copy.wait_until("the lesson's teacher sentence was not fetched",
                    lambda: world.served(rf"GET /{lesson}/s1\.owv"), 60)
    return copy


def start_movie_lesson(world, lesson):
    """The program on the lesson's movie page, and its movie with the lesson's sentence preloaded."""
    world.serve(lesson_files(world.build, lesson, movie=True))
    copy = world.start()
    movie = harness.MovieClient(copy.movie_port(), world.ceiling(30))
    movie.send(harness.preload_message([world.url(f"/{lesson}/s1.owv")]))
    expect_reply(world, movie, "SENTENCES_READY", 120)
    return copy, movie


def expect_reply(world, movie, what, seconds=60):
    reply = movie.reply(world.ceiling(seconds))
    if reply is None or what not in reply:
        fail(f"the movie waited for {what} and got {reply!r}", world)
    return reply


def page_grade(world, copy, sink, learner):
    """Record, the reading, Stop on the lesson page: the overall grade the window shows."""
    before = len(re.findall(r"<ShowStudentScore>", copy.log_text()))
    copy.wait_until("Record did not start a recording", lambda: capturing(copy) or copy.click_item(RECORD), 60)
    sink.play(learner)
    copy.click_item(STOP)
    copy.wait_until("Stop did not end the recording", lambda: not recording(copy), 30)
    shown = copy.wait_until("the page's grades were not shown",
                            lambda: re.findall(r"<ShowStudentScore> \(All, [^)]*\) = \((-?\d+),",
                                               copy.log_text())[before:], 60)
    return int(shown[0])


def handled(world, movie):
    """Waits until the program has carried out the movie's commands so far. (A recording that ends
    with a score closes the device by itself, and STOPREC opens it again for a moment to stop the
    alignment: the device alone does not tell that STOPREC is done.)"""
    movie.wait_handled(world.ceiling(30))


def movie_attempt(world, copy, movie, sink, learner):
    """RENEW, STARTREC, the reading: the movie's SCORE reply and the log's kept segments."""
    segments = len(re.findall(r"segment: \[", copy.log_text()))
    movie.send(harness.demo_loop().movie_action("RENEW", 'SentenceIdxArray="0" Mode="Both"'))
    movie.send(harness.demo_loop().movie_action("STARTREC"))
    handled(world, movie)
    copy.wait_until("STARTREC did not start a recording", lambda: capturing(copy), 60)
    sink.play(learner)
    score = expect_reply(world, movie, 'APReturn="SCORE"', 60)
    movie.send(harness.demo_loop().movie_action("STOPREC"))
    handled(world, movie)
    copy.wait_until("STOPREC did not end the recording", lambda: not recording(copy), 30)
    kept = [float(end) - float(start) for start, end in
            re.findall(r"segment: \[[^\]]*\] - \[[^\]]*\], ([\d.]+) - ([\d.]+) sec", copy.log_text())][segments:]
    return score, kept


def english_whole(world, sink, work):
    failures = []
    for lesson, sentence in ENGLISH:
        readings = [(speed,) + reading(work, "en-us", sentence, speed) for speed in SPEEDS]
        copy = start_page_lesson(world, lesson)
        page = {speed: page_grade(world, copy, sink, learner) for speed, learner, _ in readings}
        copy.terminate()
        copy, movie = start_movie_lesson(world, lesson)
        for speed, learner, spoken_sec in readings:
            score, kept = movie_attempt(world, copy, movie, sink, learner)
            overall = int(re.search(r'Score="(-?\d+),', score).group(1))
            words = [int(v) for v in re.search(r'WScores="([^"]*)"', score).group(1).split(",") if v]
            what = f"{sentence!r} at {speed} words a minute"
            print(f"{what}: page {page[speed]}, movie {overall}, words {words}, reading {spoken_sec:.2f} s, "
                  f"kept {kept}", flush=True)
            if not words or min(words) <= 0:
                failures.append(f"{what}: a word was not graded ({words})")
            if not kept or max(kept) < spoken_sec - SEGMENT_SLACK_SEC:
                failures.append(f"{what}: the kept segment ({kept} s) misses some of the {spoken_sec:.2f} s reading")
            if abs(overall - page[speed]) > GRADE_MARGIN:
                failures.append(f"{what}: the movie graded {overall}, the page {page[speed]}")
        movie.close()
        copy.terminate()
    if failures:
        fail("\n".join(failures), world)


def refused_preload(world, sink, work):
    loop = harness.demo_loop()
    learner, _ = reading(work, "en-us", ENGLISH[0][1], 150)
    copy, movie = start_movie_lesson(world, ENGLISH[0][0])
    # The lesson's sentence is shown and practised once, so that the movie has a sentence to grade.
    movie.send(loop.movie_action("RENEW", 'SentenceIdxArray="0" Mode="Both"'))
    movie.send(loop.movie_action("STARTREC"))
    handled(world, movie)
    copy.wait_until("STARTREC did not start a recording", lambda: capturing(copy), 60)
    movie.send(loop.movie_action("STOPREC"))
    handled(world, movie)
    copy.wait_until("STOPREC did not end the recording", lambda: not recording(copy), 30)

    mark = len(copy.log_text())
    movie.send('<FlashGame Action="PRELOAD"><Sentences><Sentence Index="1000" '
               f'OWVUrl="{world.url("/lesson1/s1.owv")}">x</Sentence></Sentences></FlashGame>')
    expect_reply(world, movie, 'APReturn="SYS_ERROR" ErrCode="-1" ErrType="0"')
    movie.send(loop.movie_action("RENEW", 'SentenceIdxArray="0" Mode="Both"'))
    expect_reply(world, movie, 'APReturn="SYS_ERROR" ErrCode="-100"')
    # PLAYOWV has nothing to play, and a playback that fails sends nothing (as after a failed
    # download): the next reply is the failed score of STARTREC, which runs after it.
    movie.send(loop.movie_action("PLAYOWV", 'SentenceIdxArray="0"'))
    movie.send(loop.movie_action("STARTREC"))
    expect_reply(world, movie, 'APReturn="SCORE" SentenceIdx="0" Score="-1,-1,-1,-1,-1"')
    # The learner reads all the same: nothing records, nothing is graded, no other reply comes
    # before the answer to a command sent after the reading.
    sink.play(learner)
    movie.send(loop.movie_action("GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", 'Part="PartA"'))
    expect_reply(world, movie, "PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO")
    if recording(copy):
        fail("the program records after a STARTREC with no sentence", world)
    graded = re.findall(r"alignment scores = .*", copy.log_text()[mark:])
    if graded:
        fail(f"a reading was graded after the refused preload: {graded}", world)
    movie.close()
    copy.terminate()


# The demo's Mandarin and Japanese lessons and what their learner reads (data/demo/sentences.tsv).
ASIAN = [("lesson3", "cmn-latn-pinyin", "wo3 shi4 xue2 sheng1"), ("lesson4", "ja", "きょう わ いい てんき です ね")]


def screenshot(world, name):
    folder = os.path.join(world.build, "screenshots")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"movie-lesson-{name}.png")
    from PIL import ImageGrab
    ImageGrab.grab(xdisplay=None).save(path, "PNG")
    return path


def open_pronunciation(world, copy, what):
    """Result button 24: the Pronunciation view, a window of its own over the main window."""
    before = set(copy.boxes())
    copy.click_item(PRONUNCIATION)
    opened = copy.wait_until(f"{what}: the Pronunciation view did not open",
                             lambda: set(copy.boxes()) - before, 30)
    return opened


def phoneme_sets(log):
    """The (language, phoneme set) pairs the panels converted their phonemes to, and the failures."""
    pairs = set(re.findall(r"ConvertPhoneme\(\) - L2-\[(\d+)\],PhonemeSystem-\[(\d+)\]", log))
    return pairs, re.findall(r"Can not covert phoneme to \S+", log)


def words_drawn(copy, since=0):
    """The words the panels wrote in their information areas since a place in the copy's log (the
    teacher's; the learner's area shows none), as the log's bytes (the lesson's code page)."""
    with open(copy.world.log, "rb") as f:
        f.seek(copy.log_offset + since)
        log = f.read()
    return set(re.findall(rb"DrawInformation CPerformer - \[([^\]]*)\]", log))


def log_size(copy):
    return os.path.getsize(copy.world.log) - copy.log_offset


def asian_pronunciation(world, sink, work):
    failures = []
    for lesson, voice, text in ASIAN:
        learner, _ = reading(work, voice, text, 150)
        copy = start_page_lesson(world, lesson)
        page_grade(world, copy, sink, learner)
        open_pronunciation(world, copy, f"the page lesson {lesson}")
        screenshot(world, f"{lesson}-page")
        page_sets, _ = phoneme_sets(copy.log_text())
        page_words = words_drawn(copy)
        copy.terminate()

        copy, movie = start_movie_lesson(world, lesson)
        mark, byte_mark = len(copy.log_text()), log_size(copy)
        score, _ = movie_attempt(world, copy, movie, sink, learner)
        print(f"{lesson}: {score}", flush=True)
        screenshot(world, f"{lesson}-movie-scored")
        try:
            open_pronunciation(world, copy, f"the movie lesson {lesson}")
        except harness.Failure as failure:
            failures.append(str(failure).splitlines()[0])
        screenshot(world, f"{lesson}-movie")
        log = copy.log_text()[mark:]
        movie_sets, failed = phoneme_sets(log)
        movie_words = words_drawn(copy, byte_mark)
        print(f"{lesson}: phoneme sets: page {sorted(page_sets)}, movie {sorted(movie_sets)}; failed {failed}; "
              f"{len(page_words)} teacher words on the page, {len(movie_words & page_words)} of them in the movie",
              flush=True)
        if failed or movie_sets != page_sets:
            failures.append(f"{lesson}: the movie lesson's phonemes were converted to {sorted(movie_sets)} "
                            f"(failed: {failed}), the page's to {sorted(page_sets)}")
        if not page_words or not page_words <= movie_words:
            failures.append(f"{lesson}: the movie lesson drew {len(movie_words & page_words)} of the "
                            f"{len(page_words)} teacher words the page drew")
        movie.close()
        copy.terminate()
    if failures:
        fail("\n".join(failures), world)


def no_upload_address(world, sink, work):
    """An oral contest's movie page that gives no upload address: the learner's answer is recorded,
    the movie asks for it to be uploaded, and the message box says the page gives no address."""
    loop = harness.demo_loop()
    learner, _ = reading(work, "en-us", ENGLISH[0][1], 150)
    files = lesson_files(world.build, ENGLISH[0][0], movie=True)
    files["Default_enUS.htm"] = files["Default_enUS.htm"].replace(
        "<AllowAutoRecord/>", '<AllowAutoRecord/><LessonMode Mode="OralContest" Username="ann" LessonID="C1" '
        'ContestID="7"/>', 1)
    world.serve(files)
    copy = world.start()
    movie = harness.MovieClient(copy.movie_port(), world.ceiling(30))
    movie.send(harness.preload_message([world.url("/lesson1/s1.owv")]))
    expect_reply(world, movie, "SENTENCES_READY", 120)
    score, _ = movie_attempt(world, copy, movie, sink, learner)
    if 'Score="-1' in score:
        fail(f"the answer was not graded: {score}", world)
    before = set(copy.boxes())
    movie.send(loop.movie_action("UPLOAD_STUDENT_AUDIO", 'Idx="0"'))
    boxes = copy.wait_until("no message box came up", lambda: set(copy.boxes()) - before, 60)
    wid = next(iter(boxes))
    x, y, w, h = copy.boxes()[wid]
    path = screenshot(world, "no-upload-address")
    from PIL import Image
    box = os.path.join(work, "box.png")
    Image.open(path).crop((x, y, x + w, y + h)).resize((w * 2, h * 2)).save(box)
    text = " ".join(subprocess.run(["tesseract", box, "-"], capture_output=True, text=True).stdout.split())
    print(f"the box says: {text}", flush=True)
    if "no address" not in text or "Internet" in text:
        fail(f"the box does not say that the page gives no upload address: {text!r}", world)
    if world.served(r"POST "):
        fail("an upload was sent although the page gives no address", world)
    movie.close()
    copy.terminate()


CASES = {"no_upload_address": no_upload_address, "english_whole": english_whole, "refused_preload": refused_preload, "asian_pronunciation": asian_pronunciation}


def main(argv):
    if len(argv) != 4 or argv[3] not in CASES:
        print(f"usage: {argv[0]} SOURCE_DIR BUILD_DIR {{{'|'.join(CASES)}}}", file=sys.stderr)
        return 2
    for tool in ("xdotool", "xwininfo", "pactl", "paplay", "espeak-ng", "sox", "tesseract"):
        if not shutil.which(tool):
            print(f"kelo_movie_lesson_test: {tool} is missing", file=sys.stderr)
            return 77
    try:
        sink = LearnerSink()
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"kelo_movie_lesson_test: {error}", file=sys.stderr)
        return 77
    work = tempfile.mkdtemp(prefix="kelo-movie-lesson.")
    world = harness.World(argv[1], argv[2], argv[3])
    try:
        CASES[argv[3]](world, sink, work)
    except harness.Failure as failure:
        print(f"kelo_movie_lesson_test {argv[3]}: {failure}", file=sys.stderr)
        return 1
    finally:
        world.close()
        sink.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"kelo_movie_lesson_test {argv[3]}: passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
