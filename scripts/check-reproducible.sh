#!/bin/sh
# check-reproducible.sh <source dir> <built exe> <deps dir>
# Builds the installer again in a fresh directory elsewhere and compares bytes.
set -eu
src=$1 exe=$2 deps=$3
other=$(mktemp -d /tmp/lumadeck-repro.XXXXXX)
trap 'rm -rf "$other"' EXIT
cmake -G Ninja -S "$src" -B "$other" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" \
  -DLUMADECK_DEPS="$deps" >/dev/null
ninja -C "$other" LumadeckInstaller >/dev/null
if cmp "$exe" "$other/app/LumadeckInstaller.exe"; then
  echo "identical: $(sha256sum "$exe" | cut -c1-16)"
else
  echo "FAIL: two builds of the same sources differ"; exit 1
fi
