#!/usr/bin/env bash
# Runs a test program where only the user's proxy leads out: a network name
# space holding only the loopback device, a copy of the Wine prefix with a
# Wine server of its own in there (Wine's sockets are the server's, and the
# user's Internet settings the tests write stay in the copy), and squid
# (tests/download/squid.sh), the only one that resolves the package's host
# name.
#
#   proxy_run.sh PROGRAM [ARGS...]
#
# Exits with the program's code, 77 when no name space can be made here.
# Squid, the Wine server and the copy end with this script, and squid in
# any case after its time limit.
set -uo pipefail

if [ -z "${LUMADECK_PROXY_NETNS:-}" ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "proxy_run: cannot make a network name space here: skipped"
    exit 77
  fi
  exec unshare -n env LUMADECK_PROXY_NETNS=1 bash "$0" "$@"
fi

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/env.sh
. "$ROOT/scripts/env.sh"
# shellcheck source=tests/download/squid.sh
. "$ROOT/tests/download/squid.sh"

ip link set lo up || { echo "proxy_run: no loopback in the name space" >&2; exit 1; }
unset DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-proxy.XXXXXX")
cleanup() {
  squid_stop
  WINEPREFIX=$work/wine "$WINE_BIN/wineserver" -k 2>/dev/null
  WINEPREFIX=$work/wine "$WINE_BIN/wineserver" -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$ROOT/scripts/copy-prefix" "$WINEPREFIX" "$work/wine" || exit 1
export WINEPREFIX=$work/wine
squid_start "$work/squid" || exit 1

export LUMADECK_TEST_PROXY=$SQUID_OPEN
export LUMADECK_TEST_AUTH_PROXY=$SQUID_AUTH
export LUMADECK_TEST_PROXIED_HOST=$SQUID_HOST
status=0
"$WINE_BIN/wine" "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "proxy_run: squid's access log:"
  squid_access_log
fi
exit "$status"
