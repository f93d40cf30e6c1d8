#!/bin/sh
# pack_reproducible_test.sh <7zz> <skin dir> <file list> <built skin.7z>
# Packs a copy of the skin whose files have other times and permissions and
# must get the very bytes of the build's archive.
set -eu
sevenzip=$1 skin=$2 list=$3 built=$4
copy=$(mktemp -d /tmp/lumadeck-skin.XXXXXX)
trap 'rm -rf "$copy"' EXIT
(cd "$skin" && tar -cf - $(cat "$list")) | (cd "$copy" && tar -xf -)
find "$copy" -type f -exec touch -d '2001-02-03 04:05:06' {} + -exec chmod 600 {} +
sh "$skin/art/pack.sh" "$sevenzip" "$copy" "$list" "$copy/again.7z"
if cmp "$built" "$copy/again.7z"; then
  echo "identical: $(sha256sum "$built" | cut -c1-16)"
else
  echo "FAIL: the same skin packed twice differs"; exit 1
fi
