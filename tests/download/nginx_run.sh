#!/usr/bin/env bash
# nginx_run.sh PROGRAM [ARGS]: runs a Windows test program against Debian's
# nginx on loopback, serving a 24 MB package in the endpoint's URL shape,
# with a caching edge in front of it, and stops both afterwards. The program
# finds them through LUMADECK_NGINX_URL, LUMADECK_NGINX_PACKAGE,
# LUMADECK_NGINX_ACCESS_LOG, LUMADECK_EDGE_URL and LUMADECK_EDGE_ACCESS_LOG.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/env.sh"
. "$ROOT/scripts/nginx.sh"
command -v nginx >/dev/null || { echo "nginx is not installed: scripts/setup installs it" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-nginx-test.XXXXXX")
trap 'stop_nginx; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/packages"
head -c 24000000 /dev/urandom >"$WORK/packages/LumadeckSetup.exe"
export NGINX_CONF=$WORK/nginx EDGE_CONF=$WORK/edge NGINX_ACCESS_LOG=1 NGINX_SECONDS=300
start_nginx "$WORK/packages" LumadeckSetup.exe || exit 1
start_nginx_edge || exit 1

winpath() { echo "Z:${1//\//\\}"; }
export LUMADECK_NGINX_URL=http://127.0.0.1:$NGINX_PORT
LUMADECK_NGINX_PACKAGE=$(winpath "$WORK/packages/LumadeckSetup.exe")
LUMADECK_NGINX_ACCESS_LOG=$(winpath "$WORK/nginx/access.log")
export LUMADECK_EDGE_URL=http://127.0.0.1:$EDGE_PORT
LUMADECK_EDGE_ACCESS_LOG=$(winpath "$WORK/edge/access.log")
export LUMADECK_NGINX_PACKAGE LUMADECK_NGINX_ACCESS_LOG LUMADECK_EDGE_ACCESS_LOG
"$ROOT/scripts/wine-run" "$@"
