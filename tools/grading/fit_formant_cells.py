#!/usr/bin/env python3
"""Fits the vowel cells of the English formant tables on the human labels: the vowels human judges
marked right (phone accuracy 2) in the utterances of the training speakers are counted into the
cells by kelo-formant-tables (--keep), which writes the cells as the engine's generated source; the
part from the cells' array on replaces the built-in array (tools/grading/fold-fit.sh). Vowels with
few counted frames, cells where all vowels have few, and the F2/F3 tables keep the built-in cells.

Phones pair with the labels as human_scores.py pairs them (words by position when the counts
agree, phonemes by position within the word), on the run given by --run (phonemes.tsv gives each
phoneme's word and index, the positions kelo-formant-tables finds it by).
With --holdout 0 every scored speaker counts (the cells fitted on all folds)."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fit_state_limits import fold_arguments, load_phones, split_fold  # noqa: E402

VOWELS = set("iIE{AOuUV@3ReoYWy")
MARKER = "const float kFormantRangeCells[] = {"


def main():
    def more(p):
        p.add_argument("--tool", required=True, help="kelo-formant-tables")
        p.add_argument("--data", required=True)
        p.add_argument("--list", required=True, help="kelo-eval grade list of the scored utterances")
        p.add_argument("--min-entry-frames", default="200")
        p.add_argument("--min-cell-frames", default="20")
        p.add_argument("--by", default="max", choices=("max", "sum"), help="as kelo-formant-tables --by")
    a, scores, speaker, fold_of = fold_arguments(more)
    directory = a.run[0].split("=", 1)[1]
    phones = load_phones(scores, directory, extra=lambda r: (r["word"], r["index"]))
    train = split_fold(phones, speaker, fold_of, a.holdout - 1)[0] if a.holdout else phones
    training_ids = {ph[0] for ph in train}
    with tempfile.TemporaryDirectory() as tmp:
        keep = os.path.join(tmp, "keep.tsv")
        with open(keep, "w", encoding="utf-8") as f:
            kept = 0
            for ph in train:
                if ph[1] in VOWELS and ph[6] == 2:
                    f.write(f"{ph[0]}\t{ph[7]}\t{ph[8]}\t{ph[1]}\n")
                    kept += 1
        learners = os.path.join(tmp, "train", "list.tsv")
        os.makedirs(os.path.dirname(learners))
        # The counting tool reads speech at the models' rate (kelo-eval converts its own input).
        resampled = os.path.join(os.path.dirname(os.path.abspath(a.list)), "learner-22050")
        os.makedirs(resampled, exist_ok=True)
        with open(a.list, encoding="utf-8") as src, open(learners, "w", encoding="utf-8") as f:
            for line in src:
                fields = line.rstrip("\r\n").split("\t")
                if len(fields) < 5 or fields[0] not in training_ids:
                    continue
                wav = os.path.join(resampled, os.path.basename(fields[1]))
                if not os.path.exists(wav):
                    subprocess.run(["sox", fields[1], "-r", "22050", "-c", "1", "-b", "16", "-e", "signed-integer",
                                    wav], check=True)
                f.write(f"{fields[0]}\t{wav}\t{fields[4]}\n")
        source = os.path.join(tmp, "cells.cpp")
        subprocess.run([a.tool, "--data", a.data, "--train", learners, "--keep", keep, "--source", source,
                        "--notes", os.path.join(tmp, "notes.md"), "--smooth", "1", "--min-count", "2",
                        "--by", a.by, "--min-entry-frames", a.min_entry_frames,
                        "--min-cell-frames", a.min_cell_frames], check=True)
        text = open(source, encoding="utf-8").read()
        start = text.index(MARKER)
        with open(a.source, "w", encoding="utf-8") as f:
            f.write(text[start:text.index("};\n", start) + 3])
        print(f"{len(training_ids)} utterances, {kept} right vowels kept", file=sys.stderr)
        if os.environ.get("KEEP_NOTES"):
            with open(os.environ["KEEP_NOTES"], "w", encoding="utf-8") as f:
                f.write(open(os.path.join(tmp, "notes.md"), encoding="utf-8").read())
    return 0


if __name__ == "__main__":
    sys.exit(main())
