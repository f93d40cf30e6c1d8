#!/bin/sh
# pack.sh <7zz> <skin dir> <file list> <out.7z>
# Packs the listed files of the skin dir (paths relative to it, one a line)
# into one solid LZMA2 archive with an LZMA-compressed header, in the list's
# order: 7-Zip sorts what it adds by name, so the files go in under their
# positions in the list ("0000", "0001", ...) and are then renamed, which
# leaves the packed stream as it is. No time stamps or attributes are stored
# and the list fixes the order, so the same files give the same bytes on
# every machine; one thread, because LZMA2 splits its stream by thread count.
set -eu
sevenzip=$1 dir=$2 list=$3 out=$4
rm -f "$out"
stage=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-pack.XXXXXX")
trap 'rm -rf "$stage"' EXIT
n=0
renames=""
while IFS= read -r path; do
  [ -n "$path" ] || continue
  slot=$(printf '%04d' "$n")
  cp "$dir/$path" "$stage/$slot"
  renames="$renames $slot $path"
  n=$((n + 1))
done <"$list"
(cd "$stage" && "$sevenzip" a -t7z -bd -bso0 -m0=LZMA2 -mx=9 -ms=on -mhc=on -mmt=1 \
  -mtm=off -mtc=off -mta=off -mtr=off "$out" $(seq -f '%04g' 0 $((n - 1))))
# shellcheck disable=SC2086 # the pairs are plain paths without blanks
"$sevenzip" rn -bd -bso0 -mhc=on -mtm=off -mtc=off -mta=off -mtr=off "$out" $renames
