#!/bin/sh
# Makes a kelo-eval list from a shared corpus: decodes the first N recordings (Ogg) to 22,050 Hz
# 16-bit mono WAV with sox and writes "id<TAB>WAV<TAB>text" lines.
#
#   tools/eval/list-corpora.sh speechocean762|mandarin-words N OUTDIR [SHARED_DATA]
#
# speechocean762: ../shared/data/speechocean762-train/text; mandarin-words: words.tsv without the
# pattern words (those holding "_").
set -eu
corpus=$1
count=$2
out=$3
shared=${4:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/data}
case "$corpus" in
  speechocean762) dir=$shared/speechocean762-train; table=$dir/text ;;
  mandarin-words) dir=$shared/mandarin-words; table=$dir/words.tsv ;;
  *) echo "unknown corpus: $corpus" >&2; exit 2 ;;
esac
mkdir -p "$out/wav"
list=$out/list.tsv
: > "$list"
# Ids are the corpora's digits: safe in paths.
grep -v '_' "$table" | tr -d '\r' | head -n "$count" | while IFS="$(printf '\t')" read -r id text; do
  case "$id" in *[!0-9]*|'') continue ;; esac
  wav=$out/wav/$id.wav
  [ -f "$wav" ] || sox "$dir/audio/$id.ogg" -r 22050 -c 1 -b 16 -e signed-integer "$wav" 2>/dev/null || continue
  printf '%s\t%s\t%s\n' "$id" "$wav" "$text" >> "$list"
done
# A corpus not found, or none of it decoded, is an error rather than an empty list. (The pipeline's
# status cannot tell: head ends it early by design, and a recording sox cannot decode is skipped.)
if [ ! -s "$list" ]; then
  echo "list-corpora.sh: no recording of $table was decoded into $list" >&2
  exit 1
fi
echo "$list"
