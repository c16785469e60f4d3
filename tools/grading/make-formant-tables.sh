#!/usr/bin/env bash
# Rebuilds the cells of the built-in English formant tables (engine/grading/FormantRangeCells.cpp),
# the Mandarin formant boxes (engine/grading/FormantBoxesTW.inc) and the "Formant range tables"
# section of data/grading-tables.md, from speech the engine
# analyses and aligns itself with the shipped models. Run it again whenever the models change.
#   bash tools/grading/make-formant-tables.sh
# WORK (default /tmp/kelo-grading) holds the speech as make-tables.sh prepares it; N_EN, N_CMN (real
# recordings), N_SYN_EN and N_HELD (synthetic) set the amounts; SMOOTH and MIN_COUNT the counting.
# BY=max (default) makes a vowel cell its frames over the most any vowel has there; sum: their sum.
# BOX_QUANTILE (default 0.05) bounds the Mandarin boxes; the level that fits the given rows best
# (about 0.15) leaves most native frames outside their box, where the grader deducts.
# TOOL may name a kelo-formant-tables built earlier. The figures "before" are those of the tables
# the tool was built with: once these cells are built in, a rerun compares them with themselves.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SHARED="${SHARED:-$(cd "$ROOT/../shared/data" 2>/dev/null && pwd || echo /work/shared/data)}"
WORK="${WORK:-/tmp/kelo-grading}"
BUILD="$ROOT/build/release"
TOOL="${TOOL:-$BUILD/bin/kelo-formant-tables}"
if [ "$TOOL" = "$BUILD/bin/kelo-formant-tables" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target kelo-formant-tables -j "${THREADS:-2}" >/dev/null
fi

sh "$ROOT/tools/eval/list-corpora.sh" speechocean762 "${N_EN:-300}" "$WORK/en" "$SHARED" >/dev/null
# Mandarin boxes: mandarin-words, every fifth word held out.
sh "$ROOT/tools/eval/list-corpora.sh" mandarin-words "${N_CMN:-3000}" "$WORK/cmn" "$SHARED" >/dev/null
awk 'NR % 5 != 0' "$WORK/cmn/list.tsv" > "$WORK/cmn/train.tsv"
awk 'NR % 5 == 0' "$WORK/cmn/list.tsv" > "$WORK/cmn/check.tsv"
python3 "$ROOT/tools/grading/synthetic_lists.py" --shared "$SHARED" --out "$WORK" --ja 0 --en "${N_SYN_EN:-150}" \
  --heldout "${N_HELD:-80}"

"$TOOL" --data "$ROOT/data" --train "$WORK/en/list.tsv" --train "$WORK/en-syn/list.tsv" \
  --check "$WORK/heldout/list.tsv" --smooth "${SMOOTH:-1}" --min-count "${MIN_COUNT:-2}" --by "${BY:-max}" \
  --source "$ROOT/engine/grading/FormantRangeCells.cpp" --notes "$WORK/formant-notes.md" \
  --frames "$WORK/formant-spans.tsv" \
  --boxes "$ROOT/engine/grading/FormantBoxesTW.inc" --cmn-train "$WORK/cmn/train.tsv" --cmn-check "$WORK/cmn/check.tsv" \
  --box-quantile "${BOX_QUANTILE:-0.05}"
# The same vowels measured by Praat: a bias of our front end shows before it is counted in.
python3 "$ROOT/tools/grading/compare_formants.py" "$WORK/formant-spans.tsv" > "$WORK/formant-praat.md"
# The section replaces the old one at the end of the notes file (make-tables.sh keeps it).
notes="$ROOT/data/grading-tables.md"
{
  # Everything before the old section, trailing blank lines dropped.
  [ -f "$notes" ] && sed '/^## Formant range tables$/,$d' "$notes" | awk 'NF { for (; n > 0; n--) print ""; print; next } { n++ }'
  echo
  sed -n 1,2p "$WORK/formant-notes.md"
  echo "Lists: en = the first ${N_EN:-300} recordings of ../shared/data/speechocean762-train;"
  echo "en-syn = espeak-ng's English voices reading its prompts; heldout = flite's slt voice reading"
  echo "speechocean762 prompts (tools/grading/synthetic_lists.py); cmn = the first ${N_CMN:-3000} words of"
  echo "../shared/data/mandarin-words (pattern words left out), train.tsv without and check.tsv with every fifth."
  echo
  sed 1,2d "$WORK/formant-notes.md"
  echo
  echo "Our formants against Praat's (tools/grading/compare_formants.py: Burg, 5 formants up to 5500 Hz,"
  echo "medians over each vowel's frames; lists as above):"
  echo
  cat "$WORK/formant-praat.md"
} > "$notes.new"
mv "$notes.new" "$notes"
