#!/usr/bin/env bash
# The mispronunciation self-check: pairs of recordings differing in one known error, graded by
# kelo-eval grade against the same teacher (tools/grading/self_check.py says which), and the share
# of pairs in which the error grades lower. Prints Markdown tables for data/grading-tables.md.
#   bash tools/grading/self-check.sh
# WORK (default /tmp/kelo-self-check) holds the speech; COUNT (default 60) the number of prompts.
# JA_LEVEL_CHOICE=1 grades only the Japanese pairs said by the voices the Japanese t0 levels are chosen
# on (data/grading-tables.md, "Japanese t0 levels").
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SHARED="${SHARED:-$(cd "$ROOT/../shared/data" 2>/dev/null && pwd || echo /work/shared/data)}"
WORK="${WORK:-/tmp/kelo-self-check}"
BUILD="$ROOT/build/release"
# DATA may name another data folder (candidate models beside the shipped tables).
DATA="${DATA:-$ROOT/data}"
# EVAL may name a kelo-eval built earlier (the figures before a change).
EVAL="${EVAL:-$BUILD/bin/kelo-eval}"
if [ "$EVAL" = "$BUILD/bin/kelo-eval" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target kelo-eval -j "${THREADS:-2}" >/dev/null
fi
mkdir -p "$WORK"
python3 "$ROOT/tools/grading/self_check.py" --eval "$EVAL" --data "$DATA" \
  --corpus "$SHARED/speechocean762-train" --work "$WORK" --count "${COUNT:-60}" \
  ${JA_LEVEL_CHOICE:+--ja-level-choice}
