#!/usr/bin/env bash
# Speaker-fold check of English log-prob-ratio rows whose fraction thresholds are fitted on the human
# labels (tools/grading/fit_ratio_rows.py): each fold is graded with rows fitted on the other folds
# in place of the English rows of the grader (tools/grading/fold-fit.sh).
#   bash tools/grading/fit-ratio-rows.sh
# Needs a finished tools/grading/human-scores.sh run in WORK (default /tmp/kelo-human) whose
# phonemes.tsv carries the ratio fractions.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export WORK="${WORK:-/tmp/kelo-human}"
# The rows the fit starts from, read before fold-fit.sh puts fitted ones in their place.
cp "$ROOT/engine/grading/LogProbRatioGrader.cpp" "$WORK/given-ratio-rows.cpp"
exec bash "$ROOT/tools/grading/fold-fit.sh" fit_ratio_rows.py engine/grading/LogProbRatioGrader.cpp \
  "kEnglishRatioRows[] = {" --grader "$WORK/given-ratio-rows.cpp"
