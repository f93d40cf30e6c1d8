#!/usr/bin/env bash
# nginx_run.sh PROGRAM [ARGS]: runs a Windows test program against Debian's
# nginx on loopback, serving a 24 MB package in the endpoint's URL shape, and
# stops nginx afterwards. The program finds it through LUMADECK_NGINX_URL,
# LUMADECK_NGINX_PACKAGE and LUMADECK_NGINX_ACCESS_LOG.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/env.sh"
. "$ROOT/scripts/nginx.sh"
command -v nginx >/dev/null || { echo "nginx is not installed: scripts/setup installs it" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-nginx-test.XXXXXX")
trap 'stop_nginx; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/packages"
head -c 24000000 /dev/urandom >"$WORK/packages/LumadeckSetup.exe"
NGINX_CONF=$WORK/nginx NGINX_ACCESS_LOG=1 NGINX_SECONDS=300 \
  start_nginx "$WORK/packages" LumadeckSetup.exe || exit 1

winpath() { echo "Z:${1//\//\\}"; }
export LUMADECK_NGINX_URL=http://127.0.0.1:$NGINX_PORT
LUMADECK_NGINX_PACKAGE=$(winpath "$WORK/packages/LumadeckSetup.exe")
LUMADECK_NGINX_ACCESS_LOG=$(winpath "$WORK/nginx/access.log")
export LUMADECK_NGINX_PACKAGE LUMADECK_NGINX_ACCESS_LOG
"$ROOT/scripts/wine-run" "$@"
