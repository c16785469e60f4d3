#!/usr/bin/env bash
# Rebuilds the derived grading tables: engine/grading/GradingTablesGenerated.cpp and
# data/grading-tables.md, from speech the engine analyses itself with the shipped models.
# Run it again whenever the models change; the test command never runs it.
#   bash tools/grading/make-tables.sh
# WORK (default /tmp/kelo-grading) holds the decoded and synthetic speech; a rerun reuses it.
# N_EN, N_CMN (real recordings), N_JA, N_SYN_EN, N_HELD (synthetic) set the amounts; N_JA_MORE and
# N_JA_MEI (default 0) add Japanese speech of other espeak-ng variants and of open_jtalk's Mei voices.
# JA_T0_LEVEL and JA_VOWEL_T0_LEVEL give the Japanese rows, and those of its vowels, a t0 level of
# their own (empty: the level fitted on English), JA_PHONEME_T0_LEVEL ("PHONEMES=Q ...", groups apart by
# spaces, such as "n=0.9 dgz=0.2") the rows of the phonemes named; ROWS=ja rewrites the Japanese rows only,
# every other table as built in. The shipped Japanese rows: ROWS=ja JA_VOWEL_T0_LEVEL=0.3
# JA_PHONEME_T0_LEVEL="n=0.9 rs=0.5 bf=0.4 NZkm=0.3 dgz=0.2 #hptu=0.1" (data/grading-tables.md).
# ROWS=en rewrites the English state-length rows only (after new English models), the Japanese and
# Mandarin rows as built in. DATA (default data/) names the folder whose models analyse the speech
# (candidate models beside the shipped dictionaries).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SHARED="${SHARED:-$(cd "$ROOT/../shared/data" 2>/dev/null && pwd || echo /work/shared/data)}"
WORK="${WORK:-/tmp/kelo-grading}"
DATA="${DATA:-$ROOT/data}"
BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target kelo-grading-tables -j "${THREADS:-2}" >/dev/null

sh "$ROOT/tools/eval/list-corpora.sh" speechocean762 "${N_EN:-400}" "$WORK/en" "$SHARED" >/dev/null
sh "$ROOT/tools/eval/list-corpora.sh" mandarin-words "${N_CMN:-3000}" "$WORK/cmn" "$SHARED" >/dev/null
python3 "$ROOT/tools/grading/synthetic_lists.py" --shared "$SHARED" --out "$WORK" --ja "${N_JA:-400}" --en "${N_SYN_EN:-150}" \
  --heldout "${N_HELD:-80}" --ja-more "${N_JA_MORE:-0}" --ja-mei "${N_JA_MEI:-0}"

options=(--rows "${ROWS:-all}")
[ -z "${JA_T0_LEVEL:-}" ] || options+=(--ja-t0-level "$JA_T0_LEVEL")
[ -z "${JA_VOWEL_T0_LEVEL:-}" ] || options+=(--ja-vowel-t0-level "$JA_VOWEL_T0_LEVEL")
[ -z "${JA_PHONEME_T0_LEVEL:-}" ] || options+=(--ja-phoneme-t0-level "$JA_PHONEME_T0_LEVEL")
[ "${N_JA_MORE:-0}" = 0 ] || options+=(--list "ja:train:$WORK/ja-more/list.tsv")
[ "${N_JA_MEI:-0}" = 0 ] || options+=(--list "ja:train:$WORK/ja-mei/list.tsv")
"$BUILD/bin/kelo-grading-tables" --data "$DATA" --min-samples 20 \
  --list "en:train:$WORK/en/list.tsv" --list "en:train:$WORK/en-syn/list.tsv" \
  --list "cmn:train:$WORK/cmn/list.tsv" --list "ja:train:$WORK/ja/list.tsv" \
  --list "en:heldout:$WORK/heldout/list.tsv" "${options[@]}" \
  --source "$ROOT/engine/grading/GradingTablesGenerated.cpp" --notes "$WORK/notes.md"
# The hand-written similar-phoneme section stays before the derived tables.
similar="$(sed -n '/^## Similar-phoneme tables$/,/^## Derived grading tables$/p' "$ROOT/data/grading-tables.md" 2>/dev/null |
  sed '$d' | awk 'NF { for (; n > 0; n--) print ""; print; next } { n++ }' || true)"
# The formant tables' section (tools/grading/make-formant-tables.sh) stays at the end.
formant="$(sed -n '/^## Formant range tables$/,$p' "$ROOT/data/grading-tables.md" 2>/dev/null || true)"
# So does the grading-validity section (tools/grading/self-check.sh, human-scores.sh), before it.
validity="$(sed -n '/^## Grading validity$/,$p' "$ROOT/data/grading-tables.md" 2>/dev/null |
  sed '/^## Formant range tables$/,$d' || true)"
{
  echo "# Grading tables"
  echo
  echo "The per-phoneme tables of the pronunciation graders that are not given by the design are"
  echo "derived from speech; this file says from which and how. Rebuild: tools/grading/make-tables.sh."
  echo
  echo "Lists: en = the first ${N_EN:-400} recordings of ../shared/data/speechocean762-train; en-syn ="
  echo "espeak-ng's English voices reading its prompts; cmn = the first ${N_CMN:-3000} words of"
  echo "../shared/data/mandarin-words (pattern words left out); ja = espeak-ng's Japanese voice reading 2 to 3"
  echo "katakana words of the QJP dictionary; heldout = flite's slt voice (kept out of training) reading"
  echo "speechocean762 prompts (tools/grading/synthetic_lists.py; recordings decoded by sox to 22,050 Hz)."
  echo
  [ -z "$similar" ] || printf '%s\n\n' "$similar"
  cat "$WORK/notes.md"
  [ -z "$validity" ] || printf '\n%s\n' "$validity"
  [ -z "$formant" ] || printf '\n%s\n' "$formant"
} > "$ROOT/data/grading-tables.md"
