#!/usr/bin/env bash
# Rebuilds the acoustic-model databases of data/ from scratch: makes the
# training speech (tools/models/prepare_*.py), trains with kelo-train and
# measures the result. See data/ORNU-models.md for what goes in and why.
#   bash tools/models/make-models.sh [en] [zh] [ja]     (default: all three)
# WORK (default /tmp/kelo-models) holds the audio, features and stage files;
# a rerun reuses the audio and the feature cache found there. OUT (default data/) receives the
# databases: a candidate trained elsewhere leaves the shipped ones alone until it is measured.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK="${WORK:-/tmp/kelo-models}"
THREADS="${THREADS:-2}"
OUT="${OUT:-$ROOT/data}"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target kelo-train kelo-tone-figure -j "$THREADS" >/dev/null
TRAIN="$BUILD/bin/kelo-train"
MODELS="$ROOT/tools/models"
langs=("$@")
((${#langs[@]})) || langs=(en zh ja)

train() {  # language, database, phoneme set, phonemes, extra kelo-train options...
  local lang="$1" db="$2" set="$3" phonemes="$4"; shift 4
  local corpus="$WORK/$lang/train.tsv"
  [ ! -s "$WORK/$lang/train-trial.tsv" ] || corpus="$WORK/$lang/train-trial.tsv"
  "$TRAIN" train --corpus "$corpus" --work "$WORK/$lang/work" --out "$OUT/$db" \
    --set "$set" --phonemes "$phonemes" --options -ne-nm-zs- --threads "$THREADS" --seed 1 \
    --iterations 4 --mixtures 2,4 "$@"
  # Every stage on the real speech (when there is some), and the held-out test speech.
  if [ -s "$WORK/$lang/real.tsv" ]; then
    for stage in "$WORK/$lang"/work/stage*.txt; do
      echo "$(basename "$stage") on real speech: $("$TRAIN" eval --db "$stage" --list "$WORK/$lang/real.tsv")"
    done
  fi
  # Every held-out voice on its own (test-VOICE.tsv), with the right transcript weighed against a
  # wrong sentence and near-silence.
  for list in "$WORK/$lang"/test-*.tsv; do
    [ -s "$list" ] || continue
    local voice; voice="$(basename "$list" .tsv)"; voice="${voice#test-}"
    echo "held-out voice $voice: $("$TRAIN" eval --db "$OUT/$db" --list "$list" --contrast 1)"
  done
}

for lang in "${langs[@]}"; do
  case "$lang" in
    en)
      python3 "$MODELS/prepare_english.py" --out "$WORK/en" --synthetic 6000 --test 150
      train en ORNU-db.hmm EN_QEP4 'iIE{AOuUV@3ReoYWybdfghjklmnprcstvwzDNTSZCJ'
      (cd "$MODELS" && python3 gop_pearson.py --db "$OUT/ORNU-db.hmm" --train "$TRAIN" --work "$WORK/en")
      ;;
    zh)
      python3 "$MODELS/prepare_mandarin.py" --out "$WORK/zh" --synthetic 5000
      # Trials (data/ORNU-models.md, "Second-generation Mandarin models"): ZH_HOLD_OUT=1 keeps the
      # odd half of the 2000 one-reading words after the first 1000 (kelo-tone-figure's held-out
      # tone half) out of training; ZH_TIMED=1 does too and gives the native words phone times from
      # the models at hand (a voiceless initial ending where its final's voicing starts) for a
      # timed start. The shipped database is trained on every word, untimed.
      rm -f "$WORK/zh/train-trial.tsv"
      if [ "${ZH_HOLD_OUT:-0}" = 1 ] || [ "${ZH_TIMED:-0}" = 1 ]; then
        "$BUILD/bin/kelo-tone-figure" /work/shared/data/mandarin-words "$ROOT/data/QCP_Dictory.txt" \
          "$ROOT/data/ORNU-cdb.hmm" 1000 - 1000 "$WORK/zh/tone-odd.dump" odd >/dev/null
        cut -f1 "$WORK/zh/tone-odd.dump" | sort -u > "$WORK/zh/held-out-words.txt"
        real="$WORK/zh/real.tsv"
        if [ "${ZH_TIMED:-0}" = 1 ]; then
          real="$WORK/zh/real-timed.tsv"
          "$TRAIN" times --db "$ROOT/data/ORNU-cdb.hmm" --list "$WORK/zh/real.tsv" --out "$real" --onsets 1 \
            || echo "words that could not be timed (named above) are left out"
        fi
        { grep -v -x -F -f "$WORK/zh/real.tsv" "$WORK/zh/train.tsv" || true
          awk -F'\t' 'NR == FNR { held["r" $1 ".wav"]; next }
                      { n = split($1, part, "/"); if (!(part[n] in held)) print }' \
            "$WORK/zh/held-out-words.txt" "$real"; } > "$WORK/zh/train-trial.tsv"
      fi
      train zh ORNU-cdb.hmm TW_QCP 'iuaoE@RyeWOAPMNQYvGTwBDV{IJKLH}[UF<>X]()bpdtgkfhsSxrjqZCzcmnl#' \
        --context-phonemes 'bpdtgkfhsSxrjqZCzcmnl#' --min-context 40 --version 28
      ;;
    ja)
      python3 "$MODELS/prepare_japanese.py" --out "$WORK/ja" --synthetic 5000 --jtalk 2400
      train ja ORNU-jdb.hmm JP_QJP 'aeioubpdtXYgkfhcsCrjZzmnNMw#'
      "$TRAIN" eval --db "$OUT/ORNU-jdb.hmm" --list "$WORK/ja/test-takumi.tsv" \
        --offsets "$WORK/ja/test-takumi.offsets" >/dev/null || true
      echo "held-out voice takumi, devoiced vowels: $(python3 "$MODELS/subset_figures.py" \
        "$WORK/ja/test-takumi.offsets" "$WORK/ja/test-takumi.devoiced")"
      ;;
    *) echo "unknown language $lang (en, zh or ja)"; exit 2 ;;
  esac
done
