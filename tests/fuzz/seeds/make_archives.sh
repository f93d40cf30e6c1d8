#!/bin/sh
# make_archives.sh <7zz>: remakes the committed skin-archive seeds, a tiny
# skin (one layout, one image) in each coder arrangement the reader takes.
set -eu
seven=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/res/common"
printf '<Window size="60,40"><VerticalLayout bkimage="res\\common\\b.png"><Label text="a"/></VerticalLayout></Window>\n' \
  > "$work/mainWnd.xml"
cp "$here/../../../ui/skin/res/common/minbtn1.png" "$work/res/common/b.png"
cd "$work"
pack() {
  name=$1
  shift
  rm -f "$here/skin_archive/$name.7z"
  "$seven" a -t7z -bd -bso0 -mtm=off -mtc=off -mta=off "$@" "$here/skin_archive/$name.7z" \
    mainWnd.xml res >/dev/null
}
pack lzma2 -m0=LZMA2
pack lzma_plain_header -m0=LZMA -mhc=off
pack copy -m0=Copy -mhc=off
pack bcj_lzma -m0=BCJ -m1=LZMA
pack arm_lzma2 -m0=ARM -m1=LZMA2 -ms=off
pack bcj2 -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3
