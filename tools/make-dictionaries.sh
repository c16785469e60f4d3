#!/usr/bin/env bash
# Rebuilds the three pronouncing dictionaries of data/ from the installed
# source packages (see tools/setup.sh) and the npm packages
# cmu-pronouncing-dictionary (English words) and pinyin-pro (the order of
# Mandarin character readings), fetched at pinned versions into a temporary folder.
#   bash tools/make-dictionaries.sh           rewrite data/*.txt
#   bash tools/make-dictionaries.sh --check   build into a temporary folder and
#                                             fail when data/ differs
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CMU_NPM_VERSION=3.0.0
PINYIN_PRO_NPM_VERSION=3.29.5
FESTIVAL_CMUDICT=/usr/share/festival/dicts/cmu/cmudict-0.4.out
TERRA=/usr/share/rime-data/terra_pinyin.dict.yaml
ESSAY=/usr/share/rime-data/essay.txt
NAIST=/usr/share/mecab/dic/naist-jdic-eucjp/naist-jdic.csv

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$ROOT/data"
mkdir -p "$out"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  out="$work/out"
  mkdir -p "$out"
fi

(cd "$work" && npm install --silent --no-audit --no-fund --ignore-scripts --no-package-lock \
   "cmu-pronouncing-dictionary@$CMU_NPM_VERSION" "pinyin-pro@$PINYIN_PRO_NPM_VERSION" >/dev/null)
tools="$ROOT/tools/dictionaries"
node "$tools/pinyin_pro_readings.mjs" "$work/node_modules/pinyin-pro" >"$work/pinyin-pro.tsv"
python3 "$tools/make_english.py" --out "$out/Vamlo-Dictionary.txt" --festival "$FESTIVAL_CMUDICT" \
  --cmudict "$work/node_modules/cmu-pronouncing-dictionary/index.js"
python3 "$tools/make_mandarin.py" --terra "$TERRA" --readings "$work/pinyin-pro.tsv" --essay "$ESSAY" \
  --out "$out/QCP_Dictory.txt"
python3 "$tools/make_japanese.py" --naist "$NAIST" --out "$out/QJP_Dictory.txt"

if ((check)); then
  status=0
  for f in Vamlo-Dictionary.txt QCP_Dictory.txt QJP_Dictory.txt; do
    if cmp -s "$out/$f" "$ROOT/data/$f"; then
      echo "data/$f matches a rebuild"
    else
      echo "data/$f differs from a rebuild (run bash tools/make-dictionaries.sh)"; status=1
    fi
  done
  exit $status
fi
