#!/usr/bin/env bash
# Grades the speechocean762 utterances that carry human scores (scores-sample.json) against
# synthetic teacher recordings of their texts, and correlates the grades with the human scores.
#   bash tools/grading/human-scores.sh
# WORK (default /tmp/kelo-human) holds decoded and synthetic speech and the grading TSVs; a rerun
# reuses the speech. The teachers: flite kal16 and espeak-ng en-us (both training voices).
# Every figure is reported per speaker fold (FOLDS, default 5; human_scores.py says how the speakers
# split), pooled and as the mean of the folds. tools/grading/fit-state-limits.sh then checks limits
# fitted on the human labels fold by fold on this run's outputs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SHARED="${SHARED:-$(cd "$ROOT/../shared/data" 2>/dev/null && pwd || echo /work/shared/data)}"
CORPUS="$SHARED/speechocean762-train"
WORK="${WORK:-/tmp/kelo-human}"
BUILD="$ROOT/build/release"
# DATA may name another data folder (candidate models beside the shipped tables).
DATA="${DATA:-$ROOT/data}"
# EVAL may name a kelo-eval built earlier (the figures before a change).
EVAL="${EVAL:-$BUILD/bin/kelo-eval}"
if [ "$EVAL" = "$BUILD/bin/kelo-eval" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target kelo-eval -j "${THREADS:-2}" >/dev/null
fi

mkdir -p "$WORK/learner" "$WORK/flite" "$WORK/espeak"
python3 - "$CORPUS/scores-sample.json" > "$WORK/ids.tsv" <<'EOF'
import json, sys
for uid, u in sorted(json.load(open(sys.argv[1])).items()):
    print(f"{uid}\t{u['text'].lower()}")
EOF
: > "$WORK/list-flite.tsv"
: > "$WORK/list-espeak.tsv"
# Ids are the corpus's digits and texts its upper-case words: safe in paths and commands.
while IFS="$(printf '\t')" read -r id text; do
  case "$id" in *[!0-9]*|'') continue ;; esac
  learner="$WORK/learner/$id.wav"
  [ -f "$learner" ] || sox "$CORPUS/audio/$id.ogg" -b 16 -e signed-integer "$learner" 2>/dev/null || continue
  [ -f "$WORK/flite/$id.wav" ] || flite -voice kal16 -t "$text" -o "$WORK/flite/$id.wav"
  [ -f "$WORK/espeak/$id.wav" ] || espeak-ng -v en-us -s 150 -w "$WORK/espeak/$id.wav" "$text"
  printf '%s\t%s\t%s\ten\t%s\n' "$id" "$learner" "$WORK/flite/$id.wav" "$text" >> "$WORK/list-flite.tsv"
  printf '%s\t%s\t%s\ten\t%s\n' "$id" "$learner" "$WORK/espeak/$id.wav" "$text" >> "$WORK/list-espeak.tsv"
done < "$WORK/ids.tsv"

for teacher in flite espeak; do
  # Exit status 1 means some items failed (each has its error row); any other failure stops here.
  status=0
  "$EVAL" grade --list "$WORK/list-$teacher.tsv" --data "$DATA" --out "$WORK/out-$teacher" \
    > "$WORK/log-$teacher.txt" 2>&1 || status=$?
  [ "$status" -le 1 ] || { cat "$WORK/log-$teacher.txt"; exit "$status"; }
  tail -n 1 "$WORK/log-$teacher.txt"
done
# Speakers whose recordings derived the grading tables (the first 400 recordings of the corpus's
# text file) are reported apart from the others.
python3 "$ROOT/tools/grading/human_scores.py" --scores "$CORPUS/scores-sample.json" --utt2spk "$CORPUS/utt2spk" \
  --fitted <(head -n 400 "$CORPUS/text" | cut -f1) --folds "${FOLDS:-5}" \
  --run "flite kal16=$WORK/out-flite" --run "espeak-ng=$WORK/out-espeak"
