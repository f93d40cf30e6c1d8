#!/usr/bin/env bash
# Runs a test program where only the user's proxy leads out: a network name
# space holding only the loopback device, a copy of the Wine prefix with a
# Wine server of its own in there (Wine's sockets are the server's, and the
# user's Internet settings the tests write stay in the copy), and Debian's
# squid on loopback, the only one that resolves the package's host name
# (its own hosts file). Port 3128 proxies freely, 3129 asks every request
# for authentication (Basic: a client that offers only the Windows sign-on
# never passes).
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
SQUID=/usr/sbin/squid
HOST=packages.lumadeck.test
LIMIT_SECONDS=540

[ -x "$SQUID" ] || { echo "proxy_run: $SQUID missing (scripts/setup installs squid)" >&2; exit 1; }
ip link set lo up || { echo "proxy_run: no loopback in the name space" >&2; exit 1; }
unset DISPLAY

work=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-proxy.XXXXXX")
squid_pid=
cleanup() {
  if [ -n "$squid_pid" ]; then
    kill "$squid_pid" 2>/dev/null
    wait "$squid_pid" 2>/dev/null
  fi
  WINEPREFIX=$work/wine "$WINE_BIN/wineserver" -k 2>/dev/null
  WINEPREFIX=$work/wine "$WINE_BIN/wineserver" -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cp -a "$WINEPREFIX" "$work/wine" || exit 1
export WINEPREFIX=$work/wine

# Squid drops to its own user: its folder must be its to write.
mkdir -p "$work/squid"
chmod 755 "$work"
chown proxy "$work/squid" 2>/dev/null || chmod 777 "$work/squid"
echo "127.0.0.1 $HOST" >"$work/squid/hosts"
cat >"$work/squid/squid.conf" <<EOF
http_port 127.0.0.1:3128 name=open
http_port 127.0.0.1:3129 name=auth
hosts_file $work/squid/hosts
dns_nameservers 127.0.0.1
pid_filename $work/squid/squid.pid
cache_log $work/squid/cache.log
access_log stdio:$work/squid/access.log
cache deny all
cache_mem 8 MB
netdb_filename none
coredump_dir $work/squid
shutdown_lifetime 0 seconds
max_filedescriptors 1024
auth_param basic program /usr/lib/squid/basic_fake_auth
auth_param basic realm lumadeck-test
acl authport myportname auth
acl signed proxy_auth REQUIRED
acl loopback src 127.0.0.1/32
http_access deny authport !signed
http_access allow loopback
http_access deny all
EOF
timeout "$LIMIT_SECONDS" "$SQUID" -N -f "$work/squid/squid.conf" &
squid_pid=$!
ready=
for _ in $(seq 1 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/3128) 2>/dev/null && (exec 3<>/dev/tcp/127.0.0.1/3129) 2>/dev/null; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "proxy_run: squid did not start:" >&2
  cat "$work/squid/cache.log" >&2
  exit 1
fi

export LUMADECK_TEST_PROXY=127.0.0.1:3128
export LUMADECK_TEST_AUTH_PROXY=127.0.0.1:3129
export LUMADECK_TEST_PROXIED_HOST=$HOST
status=0
"$WINE_BIN/wine" "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "proxy_run: squid's access log:"
  sed 's/^/  /' "$work/squid/access.log"
fi
exit "$status"
