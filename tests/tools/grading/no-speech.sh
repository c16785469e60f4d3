#!/bin/sh
# The table tools write no table from no speech: without the dictionaries and models, with a list
# that cannot be opened, or with a training list none of whose recordings is accepted, they fail
# with status 1 and leave the tables they were to write as they were (make-tables.sh and
# make-formant-tables.sh write them straight over the shipped ones). A held-out list may be empty.
#   no-speech.sh KELO-GRADING-TABLES KELO-FORMANT-TABLES DATA
set -u
grading=$1
formant=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/no-models"
text="She sees the cheap seats"
espeak-ng -v en-us -s 140 -w "$work/speech.wav" "$text" || exit 1
printf 'a\t%s\t%s\n' "$work/speech.wav" "$text" > "$work/speech.tsv"
: > "$work/empty.tsv"
printf 'a\t%s\t%s\n' "$work/no-such.wav" "$text" > "$work/unread.tsv"
none=$work/no-such-list.tsv

status=0
# expect STATUS CASE TOOL ARGUMENTS...: the tool, writing its tables into the work folder, ends with
# STATUS; when that is a failure, the tables it was to write keep their content.
expect() {
  want=$1
  name=$2
  shift 2
  echo kept > "$work/out.cpp"
  echo kept > "$work/out.inc"
  "$@" --source "$work/out.cpp" --notes "$work/out.md" > /dev/null 2> "$work/stderr"
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "$name: status $got, not $want"
    cat "$work/stderr"
    status=1
  fi
  if [ "$want" -ne 0 ] && [ "$(cat "$work/out.cpp" "$work/out.inc")" != "$(printf 'kept\nkept')" ]; then
    echo "$name: tables written"
    status=1
  fi
}

expect 1 "grading, no models" "$grading" --data "$work/no-models" --list "en:train:$work/speech.tsv"
expect 1 "grading, missing training list" "$grading" --data "$data" --list "en:train:$none"
expect 1 "grading, empty training list" "$grading" --data "$data" --list "en:train:$work/speech.tsv" \
  --list "ja:train:$work/empty.tsv"
expect 1 "grading, no training recording read" "$grading" --data "$data" --list "en:train:$work/unread.tsv"
expect 1 "grading, missing held-out list" "$grading" --data "$data" --list "en:train:$work/speech.tsv" \
  --list "en:heldout:$none"
expect 0 "grading, empty held-out list" "$grading" --data "$data" --list "en:train:$work/speech.tsv" \
  --list "en:heldout:$work/empty.tsv"

expect 1 "formant, no models" "$formant" --data "$work/no-models" --train "$work/speech.tsv"
expect 1 "formant, missing training list" "$formant" --data "$data" --train "$none"
expect 1 "formant, empty training list" "$formant" --data "$data" --train "$work/speech.tsv" --train "$work/empty.tsv"
expect 1 "formant, no training recording read" "$formant" --data "$data" --train "$work/unread.tsv"
expect 1 "formant, missing held-out list" "$formant" --data "$data" --train "$work/speech.tsv" --check "$none"
expect 0 "formant, empty held-out list" "$formant" --data "$data" --train "$work/speech.tsv" \
  --check "$work/empty.tsv"
expect 1 "formant, empty Mandarin training list" "$formant" --data "$data" --train "$work/speech.tsv" \
  --boxes "$work/out.inc" --cmn-train "$work/empty.tsv" --cmn-check "$work/empty.tsv"
exit $status
