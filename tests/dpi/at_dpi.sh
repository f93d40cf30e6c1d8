#!/usr/bin/env bash
# at_dpi.sh <dpi> <command...>: runs the command with WINEPREFIX set to a
# copy of the test prefix whose screens are at <dpi> (96 = 100 %, 144 =
# 150 %), with a Wine server of its own started on the present DISPLAY.
# Wine reads the DPI once, when its server starts, so a prefix of its own
# keeps the other tests, which share the test prefix, at 96. The copy is
# removed afterwards.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/env.sh"
dpi=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  echo "at_dpi.sh: no DISPLAY: run through scripts/test" >&2
  exit 1
fi
source_prefix=$WINEPREFIX
copy=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-dpi$dpi.XXXXXX")
cleanup() {
  WINEPREFIX=$copy "$WINE_BIN/wineserver" -k 2>/dev/null || true
  WINEPREFIX=$copy "$WINE_BIN/wineserver" -w 2>/dev/null || true
  rm -rf "$copy"
}
trap cleanup EXIT
"$ROOT/scripts/copy-prefix" "$source_prefix" "$copy" || { echo "at_dpi.sh: prefix not copied" >&2; exit 1; }
export WINEPREFIX=$copy
for key in 'HKCU\Control Panel\Desktop' 'HKCU\Software\Wine\Fonts' \
  'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$WINE_BIN/wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f \
    </dev/null >/dev/null 2>&1 || { echo "at_dpi.sh: reg add failed" >&2; exit 1; }
done
# The value counts from the next server on.
"$WINE_BIN/wineserver" -k 2>/dev/null || true
"$WINE_BIN/wineserver" -w 2>/dev/null || true
"$WINE_BIN/wineserver" -p
# Wine's own services start with the first program; on /dev/null, so that
# they hold no pipe of the caller.
"$WINE_BIN/wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
"$@"
