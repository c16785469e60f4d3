"""Shared helpers for making training and test speech: synthesis with
espeak-ng and flite, varied with sox (speed, pitch, gain, band limit, noise,
silence padding) and always written as 22,050 Hz 16-bit mono WAV, and the
list files that kelo-train reads.
"""

import os
import random
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

RATE = 22050


def run(cmd, stdin_text=None):
    """Runs a command given as an argument list (never through a shell); its stdout text.
    sox runs in its repeatable mode (-R): its dither and noise come from a fixed seed, so two
    runs make the same files."""
    if cmd and cmd[0] == "sox":
        cmd = [cmd[0], "-R"] + cmd[1:]
    res = subprocess.run(cmd, input=stdin_text, capture_output=True, text=True, check=True)
    return res.stdout


def vary(src, dst, rng, pad=True, tempo=True):
    """Writes src to dst at 22,050 Hz with a random tempo, gain, band limit, padding and noise.
    Returns how a time t of src maps to dst: (offset, factor), t' = offset + t * factor."""
    effects = ["highpass", str(rng.choice([60, 100, 150, 250]))]
    if rng.random() < 0.5:
        effects += ["lowpass", str(rng.choice([3800, 5000, 6500, 8000]))]
    factor, offset = 1.0, 0.0
    if tempo:
        speed = float("%.3f" % rng.uniform(0.85, 1.2))
        effects += ["tempo", "-s", "%.3f" % speed]
        factor = 1.0 / speed
    effects += ["gain", "-n", "%.1f" % rng.uniform(-14.0, -1.0)]
    if pad:
        before = float("%.2f" % rng.uniform(0.15, 0.6))
        effects += ["pad", "%.2f" % before, "%.2f" % rng.uniform(0.15, 0.6)]
        offset = before
    effects += ["rate", "-h", str(RATE)]
    noisy = rng.random() < 0.6
    out = dst + ".clean.wav" if noisy else dst
    run(["sox", "-q", src, "-b", "16", "-c", "1", "-e", "signed-integer", out] + effects + ["dither"])
    if noisy:
        # Mix in white or pink noise some 25 to 50 dB below full scale.
        level = 10 ** (-rng.uniform(25, 50) / 20.0)
        length = run(["soxi", "-D", out]).strip()
        noise = dst + ".noise.wav"
        run(["sox", "-q", "-n", "-r", str(RATE), "-b", "16", "-c", "1", noise, "synth", length,
             rng.choice(["whitenoise", "pinknoise"]), "vol", "%.5f" % level])
        run(["sox", "-q", "-m", out, noise, "-b", "16", dst])
        os.remove(out)
        os.remove(noise)
    return offset, factor


def espeak(text, voice, path, rng, extra=()):
    """Synthesises text with espeak-ng (its own rate and pitch varied) into path."""
    run(["espeak-ng", "-v", voice, "-s", str(rng.randint(130, 200)), "-p", str(rng.randint(25, 75)),
         "-w", path] + list(extra) + ["--", text])


def flite(text, voice, path, durations=False):
    """Synthesises text with flite into path; with durations the phone end times [(phone, end)]."""
    out = run(["flite", "-voice", voice] + (["-psdur"] if durations else []) + ["-t", text, "-o", path])
    phones = []
    for item in out.split() if durations else []:
        name, _, end = item.rpartition(":")
        if name:
            phones.append((name, float(end)))
    return phones


def parallel(jobs, worker, threads=3):
    """Runs worker(job) for every job with a few threads; the results in job order."""
    with ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(worker, jobs))


def add_common_arguments(parser, synthetic):
    """The options every preparation script takes: work folder, amount, seed and threads."""
    parser.add_argument("--out", required=True, help="work folder for the audio and the lists")
    parser.add_argument("--synthetic", type=int, default=synthetic, help="synthetic utterances to make")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=3)


def write_labels(wav, transcript, times):
    """Stores a recording's transcript and phone times beside it (wav + ".lab"), so that a rerun
    that keeps the recording keeps them too; nothing usable when transcript is empty."""
    with open(wav + ".lab", "w", encoding="utf-8") as f:
        f.write("%s\t%s\n" % (transcript, times) if transcript else "\n")


def read_labels(wav):
    """(transcript, times) stored by write_labels, or None when there are none."""
    if not os.path.exists(wav + ".lab"):
        return None
    with open(wav + ".lab", encoding="utf-8") as f:
        transcript, _, times = f.read().rstrip("\n").partition("\t")
    return (transcript, times) if transcript and times else None


def write_list(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        for row in rows:
            if row:
                f.write("\t".join(row) + "\n")


def temp_wav(folder):
    fd, path = tempfile.mkstemp(suffix=".wav", dir=folder)
    os.close(fd)
    return path
