#!/usr/bin/env bash
# Speaker-fold check of English state-length limits fitted on the human labels: for each fold, the
# limits are fitted on the other folds' right phones (tools/grading/fit_state_limits.py), built into
# kelo-eval in place of the derived English rows, and the fold's utterances graded with them
# (tools/grading/fold-fit.sh).
#   bash tools/grading/fit-state-limits.sh
# Needs a finished tools/grading/human-scores.sh run in WORK (default /tmp/kelo-human).
exec bash "$(dirname "${BASH_SOURCE[0]}")/fold-fit.sh" fit_state_limits.py engine/grading/GradingTablesGenerated.cpp \
  "// K and L by state x 3 + position."
