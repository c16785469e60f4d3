#!/usr/bin/env bash
# Speaker-fold check of English table rows fitted on the human labels: for each fold, a fitter fits
# the rows on the other folds' phones and writes them as source, the source replaces the rows in an
# engine file, kelo-eval is rebuilt and the fold's utterances graded with it; the held-out grades of
# all folds are then correlated with the human scores (human_scores.py).
# The engine file is restored and kelo-eval rebuilt at the end, also on failure.
#   bash tools/grading/fold-fit.sh FITTER ENGINE_FILE START_MARKER [FITTER ARGUMENTS...]
# FITTER (a script of tools/grading) takes --scores, --utt2spk, --folds, --run, --source and
# --holdout; the rows run from the line holding START_MARKER to the first "};" after it.
# Needs a finished tools/grading/human-scores.sh run in WORK (default /tmp/kelo-human): its lists
# and its grading outputs are the input.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SHARED="${SHARED:-$(cd "$ROOT/../shared/data" 2>/dev/null && pwd || echo /work/shared/data)}"
CORPUS="$SHARED/speechocean762-train"
WORK="${WORK:-/tmp/kelo-human}"
FOLDS="${FOLDS:-5}"
BUILD="$ROOT/build/release"
GRADING="$ROOT/tools/grading"
FITTER="$GRADING/$1"
TABLE="$ROOT/$2"
MARKER="$3"
shift 3
SAVED="$WORK/$(basename "$TABLE").saved"

cp "$TABLE" "$SAVED"
restore() {
  cp "$SAVED" "$TABLE"
  cmake --build "$BUILD" --target kelo-eval -j "${THREADS:-2}" >/dev/null
}
trap restore EXIT

# Utterance id -> fold, the split human_scores.py reports by.
python3 - "$CORPUS/scores-sample.json" "$CORPUS/utt2spk" "$FOLDS" "$GRADING" > "$WORK/folds.tsv" <<'EOF'
import json, sys
sys.path.insert(0, sys.argv[4])
from human_scores import speaker_folds
scores = json.load(open(sys.argv[1]))
speaker = dict(line.split() for line in open(sys.argv[2]) if line.strip())
fold_of = speaker_folds((speaker[u] for u in scores), int(sys.argv[3]))
for u in sorted(scores):
    print(f"{u}\t{fold_of[speaker[u]] + 1}")
EOF

for teacher in flite espeak; do
  rm -rf "$WORK/fitted-$teacher"
  mkdir -p "$WORK/fitted-$teacher"
done
for fold in $(seq 1 "$FOLDS"); do
  python3 "$FITTER" --scores "$CORPUS/scores-sample.json" --utt2spk "$CORPUS/utt2spk" "$@" \
    --folds "$FOLDS" --run "flite=$WORK/out-flite" --source "$WORK/rows-$fold.cpp" --holdout "$fold" >/dev/null
  # The rows of the engine file give way to the fitted ones.
  python3 - "$SAVED" "$WORK/rows-$fold.cpp" "$TABLE" "$MARKER" <<'EOF'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
start = text.rindex("\n", 0, text.index(sys.argv[4])) + 1
end = text.index("};\n", start) + 3
open(sys.argv[3], "w", encoding="utf-8").write(text[:start] + open(sys.argv[2], encoding="utf-8").read() + text[end:])
EOF
  cmake --build "$BUILD" --target kelo-eval -j "${THREADS:-2}" >/dev/null
  for teacher in flite espeak; do
    awk -F'\t' -v fold="$fold" 'NR == FNR { f[$1] = $2; next } f[$1] == fold' \
      "$WORK/folds.tsv" "$WORK/list-$teacher.tsv" > "$WORK/list-$teacher-$fold.tsv"
    status=0
    "$BUILD/bin/kelo-eval" grade --list "$WORK/list-$teacher-$fold.tsv" --data "$ROOT/data" \
      --out "$WORK/fitted-$teacher/$fold" > "$WORK/log-fitted-$teacher-$fold.txt" 2>&1 || status=$?
    [ "$status" -le 1 ] || { cat "$WORK/log-fitted-$teacher-$fold.txt"; exit "$status"; }
  done
done
# One output per teacher: the folds' rows, each graded with the limits fitted without it.
for teacher in flite espeak; do
  for file in sentences words phonemes; do
    { head -n 1 "$WORK/fitted-$teacher/1/$file.tsv"
      for fold in $(seq 1 "$FOLDS"); do tail -n +2 "$WORK/fitted-$teacher/$fold/$file.tsv"; done
    } > "$WORK/fitted-$teacher/$file.tsv"
  done
done
python3 "$GRADING/human_scores.py" --scores "$CORPUS/scores-sample.json" --utt2spk "$CORPUS/utt2spk" \
  --folds "$FOLDS" --run "flite kal16=$WORK/fitted-flite" --run "espeak-ng=$WORK/fitted-espeak"
