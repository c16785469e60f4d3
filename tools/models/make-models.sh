#!/usr/bin/env bash
# Rebuilds the acoustic-model databases of data/ from scratch: makes the
# training speech (tools/models/prepare_*.py), trains with kelo-train and
# measures the result. See data/ORNU-models.md for what goes in and why.
#   bash tools/models/make-models.sh [en] [zh] [ja]     (default: all three)
# WORK (default /tmp/kelo-models) holds the audio, features and stage files;
# a rerun reuses the audio and the feature cache found there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK="${WORK:-/tmp/kelo-models}"
THREADS="${THREADS:-2}"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target kelo-train -j "$THREADS" >/dev/null
TRAIN="$BUILD/bin/kelo-train"
MODELS="$ROOT/tools/models"
langs=("$@")
((${#langs[@]})) || langs=(en zh ja)

train() {  # language, database, phoneme set, phonemes, extra kelo-train options...
  local lang="$1" db="$2" set="$3" phonemes="$4"; shift 4
  "$TRAIN" train --corpus "$WORK/$lang/train.tsv" --work "$WORK/$lang/work" --out "$ROOT/data/$db" \
    --set "$set" --phonemes "$phonemes" --options -ne-nm-zs- --threads "$THREADS" --seed 1 \
    --iterations 4 --mixtures 2,4 "$@"
  # Every stage on the real speech (when there is some), and the held-out test speech.
  if [ -s "$WORK/$lang/real.tsv" ]; then
    for stage in "$WORK/$lang"/work/stage*.txt; do
      echo "$(basename "$stage") on real speech: $("$TRAIN" eval --db "$stage" --list "$WORK/$lang/real.tsv")"
    done
  fi
  if [ -s "$WORK/$lang/test.tsv" ]; then
    echo "held-out test speech: $("$TRAIN" eval --db "$ROOT/data/$db" --list "$WORK/$lang/test.tsv")"
  fi
}

for lang in "${langs[@]}"; do
  case "$lang" in
    en)
      python3 "$MODELS/prepare_english.py" --out "$WORK/en" --synthetic 6000 --test 150
      train en ORNU-db.hmm EN_QEP4 'iIE{AOuUV@3ReoYWybdfghjklmnprcstvwzDNTSZCJ'
      ;;
    zh)
      python3 "$MODELS/prepare_mandarin.py" --out "$WORK/zh" --synthetic 5000
      train zh ORNU-cdb.hmm TW_QCP 'iuaoE@RyeWOAPMNQYvGTwBDV{IJKLH}[UF<>X]()bpdtgkfhsSxrjqZCzcmnl#' \
        --context-phonemes 'bpdtgkfhsSxrjqZCzcmnl#' --min-context 40 --version 28
      ;;
    ja)
      python3 "$MODELS/prepare_japanese.py" --out "$WORK/ja" --synthetic 5000
      train ja ORNU-jdb.hmm JP_QJP 'aeioubpdtXYgkfhcsCrjZzmnNMw#'
      ;;
    *) echo "unknown language $lang (en, zh or ja)"; exit 2 ;;
  esac
done
