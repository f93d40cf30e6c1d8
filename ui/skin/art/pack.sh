#!/bin/sh
# pack.sh <7zz> <skin dir> <file list> <out.7z>
# Packs the listed files of the skin dir (paths relative to it, one a line)
# into one solid LZMA2 archive with an LZMA-compressed header. No time
# stamps or attributes are stored and the list fixes the order, so the same
# files give the same bytes on every machine; one thread, because LZMA2
# splits its stream by thread count.
set -eu
sevenzip=$1 dir=$2 list=$3 out=$4
rm -f "$out"
cd "$dir"
"$sevenzip" a -t7z -bd -bso0 -m0=LZMA2 -mx=9 -ms=on -mhc=on -mmt=1 \
  -mtm=off -mtc=off -mta=off -mtr=off "$out" "@$list"
