#!/usr/bin/env python3
"""Compares the engine's pitch trackers with reference trackers on real speech.

For a fixed sample of recordings of a corpus under shared/data (decoded with sox
to 22,050 Hz, 16-bit mono) it runs
  - the engine's autocorrelation tracker (build/release/bin/kelo-pitch ac) against
    Praat's "To Pitch (ac)..." with the same settings, and against sptk's RAPT;
  - the engine's SRPD tracker (kelo-pitch srpd) against speech-tools' pda (the
    same published method, no low-pass filter, peak tracking on);
  - Praat against RAPT, for scale: how much two references disagree.
Frames are matched by time (a reference frame within half a frame of ours).
Reported per pair: gross pitch error (frames voiced in both whose F0 differs by
more than 20%, as a share of those frames), voicing disagreement (frames
voiced in one and not the other, as a share of all matched frames) and the mean
relative difference on the voiced frames without a gross error.

Needs: sox, praat, sptk, speech-tools (tools/setup.sh) and a release build.
Not part of the test command. Usage:
  python3 tools/prosody/compare_pitch.py [--corpus speechocean762-train|mandarin-words] [--count N]
"""
import argparse
import array
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(os.path.dirname(ROOT), "shared", "data")
RATE = 22050
FRAME = 0.01

PRAAT_SCRIPT = """form Pitch
  sentence wav
  sentence out
endform
Read from file: wav$
To Pitch (ac): 0.01, 75, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, 450
n = Get number of frames
for i to n
  t = Get time from frame number: i
  f = Get value in frame: i, "Hertz"
  if f = undefined
    f = 0
  endif
  appendFileLine: out$, fixed$(t, 6), " ", fixed$(f, 3)
endfor
"""


def run(command, **kw):
    return subprocess.run(command, check=True, capture_output=True, **kw)


def pairs_from_text(text):
    out = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            out.append((float(parts[0]), float(parts[1])))
    return out


def engine(kind, raw):
    binary = os.path.join(ROOT, "build", "release", "bin", "kelo-pitch")
    return pairs_from_text(run([binary, kind, raw, str(RATE)]).stdout.decode())


def praat(wav, folder):
    script = os.path.join(folder, "pitch.praat")
    out = os.path.join(folder, "praat.txt")
    with open(script, "w") as f:
        f.write(PRAAT_SCRIPT)
    if os.path.exists(out):
        os.remove(out)
    run(["praat", "--run", script, wav, out])
    with open(out) as f:
        return pairs_from_text(f.read())


def rapt(raw):
    floats = run("sptk x2x +sf < '%s' | sptk pitch -a 0 -s 22.05 -p 220 -L 75 -H 450 -o 1" % raw, shell=True).stdout
    values = array.array("f")
    values.frombytes(floats[: len(floats) // 4 * 4])
    return [(i * 220 / RATE, float(v)) for i, v in enumerate(values)]  # frames start at 0


def pda(wav):
    text = run(["pda", wav, "-otype", "est", "-fmin", "75", "-fmax", "450", "-shift", "0.01", "-P"]).stdout.decode()
    body = text.split("EST_Header_End", 1)[-1]
    out = []
    for line in body.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            voiced = float(parts[1]) != 0
            out.append((float(parts[0]), float(parts[2]) if voiced else 0.0))
    return out


class Score:
    def __init__(self):
        self.matched = self.both = self.gross = self.disagree = 0
        self.fine = 0.0  # sum of |difference| / reference over the frames without a gross error

    def add(self, ours, reference):
        if not reference:
            return
        times = [t for t, _ in reference]
        j = 0
        for t, f in ours:
            while j + 1 < len(times) and abs(times[j + 1] - t) <= abs(times[j] - t):
                j += 1
            if abs(times[j] - t) > FRAME / 2:
                continue
            g = reference[j][1]
            self.matched += 1
            if (f > 0) != (g > 0):
                self.disagree += 1
            elif f > 0:
                self.both += 1
                if abs(f - g) > 0.2 * g:
                    self.gross += 1
                else:
                    self.fine += abs(f - g) / g

    def line(self, name):
        gpe = 100.0 * self.gross / self.both if self.both else 0.0
        vde = 100.0 * self.disagree / self.matched if self.matched else 0.0
        fine = 100.0 * self.fine / (self.both - self.gross) if self.both > self.gross else 0.0
        return (f"{name:24s} frames {self.matched:7d}  both voiced {self.both:7d}  "
                f"gross pitch error {gpe:5.2f}%  voicing disagreement {vde:5.2f}%  mean fine error {fine:5.2f}%")


def sample(corpus, count):
    folder = os.path.join(DATA, corpus, "audio")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".ogg"))
    step = max(1, len(names) // count)
    return [os.path.join(folder, n) for n in names[::step][:count]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", default="speechocean762-train")
    parser.add_argument("--count", type=int, default=100)
    args = parser.parse_args()
    scores = {k: Score() for k in ("ac vs Praat", "ac vs RAPT", "SRPD vs pda", "Praat vs RAPT (scale)")}
    files = sample(args.corpus, args.count)
    seconds = 0.0
    with tempfile.TemporaryDirectory() as folder:
        raw, wav = os.path.join(folder, "x.raw"), os.path.join(folder, "x.wav")
        for path in files:
            run(["sox", path, "-r", str(RATE), "-b", "16", "-c", "1", "-e", "signed", raw])
            run(["sox", "-r", str(RATE), "-b", "16", "-c", "1", "-e", "signed", raw, wav])
            seconds += os.path.getsize(raw) / 2 / RATE
            ours_ac = engine("ac", raw)
            reference_praat = praat(wav, folder)
            reference_rapt = rapt(raw)
            scores["ac vs Praat"].add(ours_ac, reference_praat)
            scores["ac vs RAPT"].add(ours_ac, reference_rapt)
            scores["SRPD vs pda"].add(engine("srpd", raw), pda(wav))
            scores["Praat vs RAPT (scale)"].add(reference_praat, reference_rapt)
    print(f"{args.corpus}: {len(files)} recordings, {seconds:.1f} s")
    for name, score in scores.items():
        print(score.line(name))


if __name__ == "__main__":
    sys.exit(main())
