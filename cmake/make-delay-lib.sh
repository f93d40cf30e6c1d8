#!/bin/sh
# make-delay-lib.sh <dll-base-name> <output.a>
# Builds a delay-import library from the symbols of mingw's import library.
set -eu
dll=$1 out=$2
implib=/usr/i686-w64-mingw32/lib/lib$dll.a
mkdir -p "$(dirname "$out")"
def="$out.def"
{
  echo "LIBRARY $dll.dll"
  echo "EXPORTS"
  i686-w64-mingw32-nm -g "$implib" | sed -n 's/^.* I __imp__\(.*\)$/\1/p' | sort -u
} >"$def"
i686-w64-mingw32-dlltool -k --def "$def" --dllname "$dll.dll" --output-delaylib "$out"
