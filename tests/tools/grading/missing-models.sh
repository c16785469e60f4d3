#!/bin/sh
# The table tools, given a data folder without the dictionaries and models, fail and write no table
# (make-tables.sh writes the tool's source straight over the shipped tables).
#   missing-models.sh KELO-GRADING-TABLES KELO-FORMANT-TABLES
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
printf 'a\t%s/a.wav\thello\n' "$work" > "$work/list.tsv"
status=0
"$1" --data "$work/data" --list "en:train:$work/list.tsv" --source "$work/grading.cpp" --notes "$work/grading.md" \
  2>/dev/null && { echo "kelo-grading-tables reported success without models"; status=1; }
[ -e "$work/grading.cpp" ] && { echo "kelo-grading-tables wrote a source without models"; status=1; }
"$2" --data "$work/data" --train "$work/list.tsv" --check "$work/list.tsv" --source "$work/formant.cpp" \
  --notes "$work/formant.md" 2>/dev/null && { echo "kelo-formant-tables reported success without models"; status=1; }
[ -e "$work/formant.cpp" ] && { echo "kelo-formant-tables wrote a source without models"; status=1; }
exit $status
