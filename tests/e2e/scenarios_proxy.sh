# Sourced by run.sh: an installation where only the user's proxy leads out.
# A network name space holding only loopback, with a Wine server of its own
# for a copy of the prefix (Wine's sockets are the server's, and the proxy
# setting written here stays in the copy); squid in there is the only one
# that resolves the package's host name (tests/download/squid.sh).

# The little-endian hex of a 32-bit value.
e2e_hex_word() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }

# e2e_set_user_proxy <host:port>: the fixed proxy as Windows' settings page
# writes it (the binary DefaultConnectionSettings value Wine reads).
e2e_set_user_proxy() {
  local proxy=$1 blob
  blob=$(e2e_hex_word 70)$(e2e_hex_word 1)$(e2e_hex_word 3)$(e2e_hex_word ${#proxy})
  blob+=$(printf '%s' "$proxy" | od -An -tx1 -v | tr -d ' \n')
  blob+=$(e2e_hex_word 0)$(e2e_hex_word 0)$(printf '0%.0s' $(seq 1 64))
  "$WINE_BIN/wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f </dev/null >/dev/null 2>&1
}

# e2e_set_machine_proxy <host:port>: the machine's WinHTTP proxy as
# WinHttpSetDefaultProxyConfiguration (`netsh winhttp set proxy`) writes it
# under Wine (the WinHttpSettings value: magic, flags 2 for a named proxy,
# then the length-prefixed proxy and an empty bypass list).
e2e_set_machine_proxy() {
  local proxy=$1 blob
  blob=$(e2e_hex_word 24)$(e2e_hex_word 0)$(e2e_hex_word 2)$(e2e_hex_word ${#proxy})
  blob+=$(printf '%s' "$proxy" | od -An -tx1 -v | tr -d ' \n')$(e2e_hex_word 0)
  "$WINE_BIN/wine" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v WinHttpSettings /t REG_BINARY /d "$blob" /f </dev/null >/dev/null 2>&1
}

# e2e_install_through_squid <setter> <source> [settings lines...]: a silent
# installation where only squid leads out, the proxy set by <setter>; every
# request after the failed direct one goes through it, and the log names
# <source> as where the proxy came from.
e2e_install_through_squid() {
  local setter=$1 source=$2
  shift 2
  # Loopback only, where the package's host name resolves for squid alone.
  local WINE_BIN=$WINE_BIN
  local -x WINEPREFIX=$WINEPREFIX
  e2e_offline_prefix || return $?
  local holder=$E2E_NET_HOLDER i
  local installed
  installed=$(winepath -u 'C:\Program Files\Lumadeck' 2>/dev/null)
  rm -rf "$installed"

  # shellcheck source=tests/download/squid.sh
  . "$ROOT/tests/download/squid.sh"
  SQUID_LIMIT_SECONDS=250 nsenter --net="/proc/$holder/ns/net" bash -c \
    ". '$ROOT/tests/download/squid.sh'; squid_start '$WORK/squid' && echo \$SQUID_PID >'$WORK/squid.pid' && wait" &
  E2E_PIDS+=("$!")
  for i in $(seq 1 100); do
    [ -s "$WORK/squid.pid" ] && break
    sleep 0.1
  done
  [ -s "$WORK/squid.pid" ] || { e2e_log "squid did not start"; cat "$WORK/squid/cache.log" >&2; return 1; }
  E2E_CLEANUP+=("kill $(cat "$WORK/squid.pid")")
  e2e_check "the proxy set ($source)" "$setter" "$SQUID_OPEN"

  e2e_serve || return 1
  local url=${E2E_URL/127.0.0.1/$SQUID_HOST}
  e2e_stage "$WORK/installer" "$url" "$@"
  local log="$WORK/installer/run.log"
  E2E_LOG=$E2E_ARTIFACTS/silent.log e2e_run_installer "$WORK/installer" -silent "-log=$(winepath -w "$log")"
  e2e_wait_exit 150
  cp "$log" "$E2E_ARTIFACTS/run.log" 2>/dev/null
  sed 's/^/  /' "$WORK/squid/access.log" >"$E2E_ARTIFACTS/squid-access.log" 2>/dev/null
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_check "the direct request failed first" grep -aq "no direct route to http://$SQUID_HOST:$E2E_PORT (6): proxy $SQUID_OPEN from $source" "$log"
  e2e_check "the package came through the proxy" grep -aq "via proxy $SQUID_OPEN ($source): http://$SQUID_HOST:$E2E_PORT/files/" "$log"
  e2e_check "squid served the package" grep -q "GET http://$SQUID_HOST:$E2E_PORT/files/" "$WORK/squid/access.log"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$installed/Lumadeck.exe" ]
}

# The default (single-stream) downloader through the user's fixed proxy.
scenario_silent_install_through_the_users_proxy() {
  e2e_install_through_squid e2e_set_user_proxy "fixed proxy"
}

# No proxy in the user's settings, as for SYSTEM where deployment tools run:
# the machine's WinHTTP proxy serves both libcurl downloaders.
scenario_silent_install_through_the_machines_proxy() {
  e2e_install_through_squid e2e_set_machine_proxy "the machine's WinHTTP proxy"
}

scenario_silent_multi_part_install_through_the_machines_proxy() {
  e2e_install_through_squid e2e_set_machine_proxy "the machine's WinHTTP proxy" DownloadType=3
}
