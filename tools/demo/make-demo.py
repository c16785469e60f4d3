#!/usr/bin/python3
"""Makes the local demo lessons: copies the pages of the demo source folder and
renders each teacher sentence of its sentences.tsv into a voice file.

    make-demo.py SOURCE_DIR OUT_DIR KELO_MAKE_OWV

SOURCE_DIR holds the pages (copied as they are, the lesson server fills in its
address) and sentences.tsv (see its header). The speech comes from flite and
espeak-ng with their default rate and pitch, so a rebuild gives the same files.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CODE_PAGES = {"EN": "cp1252", "TW": "big5", "CN": "gb2312", "JP": "shift_jis"}
NOT_COPIED = {"sentences.tsv", "demo-lessons.md", "tips-words.txt"}


def read_sentences(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                sys.exit(f"{path}:{number}: 5 tab-separated fields expected, found {len(fields)}")
            rows.append(fields)
    return rows


def synthesise(voice, text, wav):
    engine, _, name = voice.partition(":")
    if engine == "flite":
        command = ["flite", "-voice", name, "-t", text, "-o", wav]
    elif engine == "espeak-ng":
        command = ["espeak-ng", "-v", name, "-w", wav, "--", text]
    else:
        sys.exit(f"unknown synthesiser {engine!r} in voice {voice!r}")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def copy_pages(source, out):
    for folder, _, files in os.walk(source):
        relative = os.path.relpath(folder, source)
        for name in files:
            if relative == "." and name in NOT_COPIED:
                continue
            target = os.path.normpath(os.path.join(out, relative, name))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(folder, name), target)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, out, make_owv = sys.argv[1:]
    copy_pages(source, out)
    with tempfile.TemporaryDirectory() as work:
        for file, creator, voice, spoken, sentence in read_sentences(os.path.join(source, "sentences.tsv")):
            if creator not in CODE_PAGES:
                sys.exit(f"unknown creator {creator!r} for {file}")
            wav = os.path.join(work, "speech.wav")
            synthesise(voice, spoken, wav)
            target = os.path.join(out, file)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            # The sentence goes to the voice file as bytes in the language's code page.
            sentence_bytes = sentence.encode(CODE_PAGES[creator])
            subprocess.run([make_owv, wav, sentence_bytes, creator, target], check=True)


if __name__ == "__main__":
    main()
