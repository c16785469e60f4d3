#!/usr/bin/env bash
# Speaker-fold check of English vowel formant cells fitted on the human labels: for each fold, the
# vowel cells are counted from the other folds' vowels judged right (tools/grading/fit_formant_cells.py
# with kelo-formant-tables), built into kelo-eval in place of the built-in cells, and the fold's
# utterances graded with them (tools/grading/fold-fit.sh).
#   bash tools/grading/fit-formant-cells.sh
# Needs a finished tools/grading/human-scores.sh run in WORK (default /tmp/kelo-human).
# MIN_ENTRY_FRAMES and MIN_CELL_FRAMES say when the built-in cells stay (see fit_formant_cells.py);
# BY (max or sum) how a vowel cell is made from the counts (kelo-formant-tables --by).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK="${WORK:-/tmp/kelo-human}"
cmake --build "$ROOT/build/release" --target kelo-formant-tables -j "${THREADS:-2}" >/dev/null
# The counting tool is copied with the libraries it finds beside itself: fold-fit.sh rebuilds the
# engine library with each fold's cells, and every fold must keep the built-in cells where it has few.
mkdir -p "$WORK/formant-tool"
cp "$ROOT/build/release/bin/kelo-formant-tables" "$ROOT"/build/release/bin/*.so "$WORK/formant-tool/"
TOOL="$WORK/formant-tool/kelo-formant-tables"
exec bash "$ROOT/tools/grading/fold-fit.sh" fit_formant_cells.py engine/grading/FormantRangeCells.cpp \
  "const float kFormantRangeCells[] = {" --tool "$TOOL" --data "$ROOT/data" --list "$WORK/list-flite.tsv" \
  --min-entry-frames "${MIN_ENTRY_FRAMES:-200}" --min-cell-frames "${MIN_CELL_FRAMES:-20}" --by "${BY:-max}"
