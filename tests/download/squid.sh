# Sourced: Debian's squid as the user's proxy, on loopback of the current
# network name space. Port 3128 proxies freely; 3129 asks every request for
# authentication (Basic: a client that offers only the Windows sign-on never
# passes). Squid alone resolves SQUID_HOST, from its own hosts file.
#
#   squid_start FOLDER   starts it (SQUID_PID), false when it did not come up
#   squid_stop           ends it and waits
#   squid_access_log     prints what it served
SQUID_BIN=/usr/sbin/squid
SQUID_HOST=packages.lumadeck.test
SQUID_OPEN=127.0.0.1:3128
SQUID_AUTH=127.0.0.1:3129
SQUID_LIMIT_SECONDS=${SQUID_LIMIT_SECONDS:-540}
SQUID_PID=
SQUID_DIR=

squid_start() {
  SQUID_DIR=$1
  [ -x "$SQUID_BIN" ] || { echo "squid: $SQUID_BIN missing (scripts/setup installs squid)" >&2; return 1; }
  mkdir -p "$SQUID_DIR"
  # Squid drops to its own user: its folder must be its to write.
  chown proxy "$SQUID_DIR" 2>/dev/null || chmod 777 "$SQUID_DIR"
  chmod o+x "$(dirname "$SQUID_DIR")"
  echo "127.0.0.1 $SQUID_HOST" >"$SQUID_DIR/hosts"
  cat >"$SQUID_DIR/squid.conf" <<CONF
http_port $SQUID_OPEN name=open
http_port $SQUID_AUTH name=auth
hosts_file $SQUID_DIR/hosts
dns_nameservers 127.0.0.1
pid_filename $SQUID_DIR/squid.pid
cache_log $SQUID_DIR/cache.log
access_log stdio:$SQUID_DIR/access.log
cache deny all
cache_mem 8 MB
netdb_filename none
coredump_dir $SQUID_DIR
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
CONF
  timeout "$SQUID_LIMIT_SECONDS" "$SQUID_BIN" -N -f "$SQUID_DIR/squid.conf" &
  SQUID_PID=$!
  local _
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/${SQUID_OPEN%:*}/${SQUID_OPEN#*:}") 2>/dev/null &&
      (exec 3<>"/dev/tcp/${SQUID_AUTH%:*}/${SQUID_AUTH#*:}") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "squid did not start:" >&2
  cat "$SQUID_DIR/cache.log" >&2
  return 1
}

squid_stop() {
  [ -n "$SQUID_PID" ] || return 0
  kill "$SQUID_PID" 2>/dev/null
  wait "$SQUID_PID" 2>/dev/null
  SQUID_PID=
}

squid_access_log() { sed 's/^/  /' "$SQUID_DIR/access.log" 2>/dev/null; }
