#!/bin/sh
# make_fixtures.sh <out dir>
# Builds a small skin-like tree and packs it with 7zz in every coder
# arrangement the reader supports, plus some it must refuse. Each archive's
# item order (folders included) goes to <name>.items for the index checks.
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out/tree/res/mainWnd" "$out/tree/res/common" "$out/big"
cd "$out/tree"
printf '<?xml version="1.0" encoding="utf-8"?>\n<Window size="600,400" />\n' > mainWnd.xml
printf '<Window size="360,180" />\n' > exitTipWnd.xml
printf 'first' > res/Dup.txt
printf 'second, longer' > res/dup.txt
: > res/common/empty.txt
# Text and x86-looking code (calls and jumps) for the branch filters.
i=0
while [ $i -lt 400 ]; do
  printf 'line %d of the chooser button picture\n' $i
  i=$((i + 1))
done > res/mainWnd/chDirBtn1.png
head -c 60000 "$(command -v 7zz)" > res/prog.exe

pack() {
  name=$1
  shift
  7zz a -t7z -bd -bso0 -mtm=off -mtc=off -mta=off "$@" "$out/$name.7z" \
    mainWnd.xml exitTipWnd.xml res >/dev/null
  7zz l -ba -slt "$out/$name.7z" | sed -n 's/^Path = //p' > "$out/$name.items"
}

pack copy -m0=Copy -mhc=off
pack lzma -m0=LZMA
pack lzma2 -m0=LZMA2
pack lzma2_plain_header -m0=LZMA2 -mhc=off
pack lzma2_non_solid -m0=LZMA2 -ms=off
pack bcj_lzma -m0=BCJ -m1=LZMA
pack arm_lzma2 -m0=ARM -m1=LZMA2
pack bcj2 -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3
# Refused: coders outside the skin's set.
pack ppmd -m0=PPMd
pack bzip2 -m0=BZip2
pack delta_lzma2 -m0=Delta:4 -m1=LZMA2
pack aes -m0=LZMA2 -mhe=off -pfixture

# One file of 0x234567 zero bytes: its size is stored as the four bytes
# E0 67 45 23, which the tests rewrite into a much larger claim.
cd "$out/big"
head -c 2311527 /dev/zero > zeros.bin
7zz a -t7z -bd -bso0 -mtm=off -mtc=off -mta=off -m0=LZMA2 -mhc=off \
  "$out/big.7z" zeros.bin >/dev/null
