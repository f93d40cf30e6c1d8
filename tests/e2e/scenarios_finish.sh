# Sourced by run.sh: what the window does with what the package reports
# about the end of the installation (start-up style, start page, delay to
# close), and the network check before an installation starts. Uses the
# helpers of drive.sh and scenarios.sh.

E2E_PRODUCT='Program Files\Lumadeck\Lumadeck.exe'

# e2e_fake_browser: for this scenario Wine's browser launcher, which the
# prefix's handler of http addresses runs, starts a stand-in browser that
# notes each address in E2E_OPENED and fetches it, so that an address on the
# endpoint lands in its request record too. The launcher's setting is given
# back afterwards.
e2e_fake_browser() {
  local key='HKCU\Software\Wine\WineBrowser' before
  before=$("$WINE_BIN/wine" reg query "$key" /v Browsers 2>/dev/null </dev/null |
    tr -d '\r' | sed -n 's/^ *Browsers *REG_SZ *//p')
  if [ -n "$before" ]; then
    E2E_CLEANUP+=("'$WINE_BIN/wine' reg add '$key' /v Browsers /t REG_SZ /d '$before' /f </dev/null >/dev/null 2>&1")
  else
    E2E_CLEANUP+=("'$WINE_BIN/wine' reg delete '$key' /v Browsers /f </dev/null >/dev/null 2>&1")
  fi
  E2E_OPENED=$WORK/opened.txt
  : >"$E2E_OPENED"
  cat >"$WORK/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>'$E2E_OPENED'
exec curl -s -m 10 -o /dev/null "\$1"
EOF
  chmod +x "$WORK/browser"
  "$WINE_BIN/wine" reg add "$key" /v Browsers /t REG_SZ /d "$WORK/browser" /f </dev/null >/dev/null 2>&1
}

# e2e_wait_product [seconds]: E2E_PRODUCT_PID, the id of the running demo
# product, empty when it does not appear in time. A found one is ended with
# the scenario.
# A look through /proc takes about a second: the polls go by the clock.
e2e_wait_product() {
  local until=$(($(e2e_now_ms) + ${1:-10} * 1000))
  while :; do
    E2E_PRODUCT_PID=$(e2e_pids_of "$E2E_PRODUCT" | head -n1)
    if [ -n "$E2E_PRODUCT_PID" ]; then
      E2E_PIDS+=("$E2E_PRODUCT_PID")
      return 0
    fi
    [ "$(e2e_now_ms)" -lt "$until" ] || return 1
    sleep 0.2
  done
}
e2e_product_count() { e2e_pids_of "$E2E_PRODUCT" | wc -l; }
# e2e_no_product <seconds>: false as soon as the product runs.
e2e_no_product() {
  local until=$(($(e2e_now_ms) + $1 * 1000))
  while [ "$(e2e_now_ms)" -lt "$until" ]; do
    [ "$(e2e_product_count)" = 0 ] || return 1
    sleep 0.2
  done
}

e2e_now_ms() { date +%s%3N; }

# X stacking, from the top down: the class of the first shown top-level
# window of the given program classes.
e2e_upper_of() {
  xwininfo -root -children 2>/dev/null |
    sed -n 's/.*("\([^"]*\)" .*/\1/p' | grep -m1 -xF "$(printf '%s\n' "$@")"
}
e2e_wait_upper() {
  local i
  for i in $(seq 1 $(($2 * 5))); do
    [ "$(e2e_upper_of lumadeck.exe lumadeckinstaller.exe)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# e2e_ms_between <log> <first record text> <second record text>: the time
# between the first records holding each text, from their stamps.
e2e_ms_between() {
  local stamps
  stamps=$(for text in "$2" "$3"; do
    grep -a -- "$text" "$1" | head -n1 | sed -n 's/^<P[0-9]*><T[0-9]*><\([^>]*\)>.*/\1/p'
  done)
  python3 - "$stamps" <<'PY'
import sys, datetime
a, b = [datetime.datetime.strptime(t, "%Y-%m-%d %H:%M:%S.%f") for t in sys.argv[1].split("\n")]
print(int((b - a).total_seconds() * 1000))
PY
}

# e2e_finish_install <package arguments>: serves the sample package, which
# gets those arguments, installs with the default settings and waits for
# the finished page.
e2e_finish_install() {
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=$1"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90
}

# "openProduceBtn" until the installer ends (a lost click is given again).
e2e_open_produce() {
  local try
  for try in 1 2 3; do
    [ "$try" = 1 ] || e2e_note_retry "openProduceBtn, try $try"
    e2e_click openProduceBtn
    e2e_wait_exit 6 && return 0
  done
  return 1
}

# Number of requests of the endpoint for `target`.
e2e_requests_for() { grep -c "^REQ	GET	$1	" "$WORK/requests.txt" 2>/dev/null; }

# AutoStartup: the product and the start page open as soon as the package
# reports success; "openProduceBtn" then only closes.
scenario_finish_auto_startup() {
  e2e_fake_browser
  e2e_serve || return 1
  local start_url="http://127.0.0.1:$E2E_PORT/welcome?from=installer"
  # A front delay of 8 s: on a busy machine the product's window took more
  # than 3 s to show, and covering can only be seen once it is there.
  e2e_finish_install "-startupstyle=AutoStartup -starturl=$start_url -topshowdelay=8000" || return 1
  e2e_check "the product opens at once" e2e_wait_product 5
  e2e_check "the opened product covers the installer" e2e_wait_upper lumadeck.exe 7
  e2e_check "the installer comes to the front" e2e_wait_upper lumadeckinstaller.exe 12
  e2e_shot "$E2E_ARTIFACTS/back-in-front.png"
  local front
  front=$(e2e_ms_between "$E2E_ARTIFACTS/install.log" 'installed into' 'to the front')
  e2e_check "to the front about 8 s after success (${front} ms)" bash -c "[ '$front' -ge 7900 ] && [ '$front' -le 11000 ]"
  local i
  for i in $(seq 1 25); do
    [ "$(e2e_requests_for '/welcome?from=installer')" -ge 1 ] && break
    sleep 0.2
  done
  e2e_expect "the browser was given the start page" "$(cat "$E2E_OPENED")" "$start_url"
  e2e_expect "the start page was fetched" "$(e2e_requests_for '/welcome?from=installer')" 1
  e2e_check "the installer stays open on the finished page" kill -0 "$E2E_INSTALLER_PID"
  e2e_shot "$E2E_ARTIFACTS/product-opened.png"

  e2e_check "openProduceBtn closes" e2e_open_produce
  e2e_expect "exit code" "$E2E_RC" 0
  sleep 2
  e2e_expect "no second copy of the product" "$(e2e_product_count)" 1
  e2e_expect "the start page opened once" "$(wc -l <"$E2E_OPENED")" 1
}

# UserStartup: nothing opens by itself and the window stays (the package
# gives no close delay); "openProduceBtn" opens the product. A start page of
# five characters is never opened.
scenario_finish_user_startup() {
  e2e_fake_browser
  e2e_serve || return 1
  e2e_finish_install "-startupstyle=UserStartup -starturl=http:" || return 1
  # Past the top-show delay of 3 s and the 5 s another package could ask for.
  e2e_check "no product before the click" e2e_no_product 7
  e2e_check "the window stays without a close delay" kill -0 "$E2E_INSTALLER_PID"
  e2e_shot "$E2E_ARTIFACTS/still-open.png"
  e2e_expect "still on the finished page" "$(e2e_page "$E2E_ARTIFACTS/still-open.png")" 3

  e2e_check "openProduceBtn closes" e2e_open_produce
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_check "openProduceBtn opened the product" e2e_wait_product 10
  e2e_expect "the short start page was not opened" "$(cat "$E2E_OPENED")" ""
}

# NonStartup: "openProduceBtn" only closes, even with a start page.
scenario_finish_non_startup() {
  e2e_fake_browser
  e2e_serve || return 1
  e2e_finish_install "-startupstyle=NonStartup -starturl=http://127.0.0.1:$E2E_PORT/welcome" || return 1
  e2e_check "openProduceBtn closes" e2e_open_produce
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_check "no product" e2e_no_product 3
  e2e_expect "no start page" "$(cat "$E2E_OPENED")" ""
  e2e_expect "the start page was not fetched" "$(e2e_requests_for /welcome)" 0
}

# "FinsihCloseDetention=5000": the finished window closes by itself about
# five seconds after success, and opens nothing on the way out.
scenario_finish_close_delay() {
  e2e_serve || return 1
  e2e_finish_install "-finishclosedelay=5000" || return 1
  e2e_check "the window closes by itself" e2e_window_gone "Lumadeck AI" 20
  local gone
  gone=$(e2e_now_ms)
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
  # From the record written where the delay starts, by the same clock.
  local armed
  armed=$(grep -ao '<[0-9-]* [0-9:.]*>([A-Za-z_:]*)<[0-9]*>: installed into' "$E2E_ARTIFACTS/install.log" |
    head -n1 | sed 's/^<\([^>]*\)>.*/\1/')
  [ -z "$armed" ] || armed=$(date -d "$armed" +%s%3N 2>/dev/null)
  e2e_check "the finishing step left its record" [ -n "$armed" ]
  local waited=$((gone - ${armed:-0}))
  # Taking the window down costs about two seconds here (the close button
  # on the finished page takes as long).
  e2e_check "closed 5 s after success, not before (${waited} ms)" bash -c "[ $waited -ge 5000 ] && [ $waited -le 9000 ]"
  e2e_expect "no product" "$(e2e_product_count)" 0
  e2e_expect "InstallPath recorded before closing" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
}

# e2e_checknet_stage: the staged settings file asks for the network check.
e2e_checknet_stage() {
  e2e_stage "$WORK/installer" "$E2E_URL" IsCheckNet=true
}

# The verdicts of the installer's network-check records, one a line.
e2e_net_verdicts() {
  grep -ao 'network check 0x[0-9A-F]\{8\}' "$E2E_ARTIFACTS/install.log" |
    while read -r _ _ value; do echo $((value >> 16)); done
}

# With the network Wine reports on this machine the check passes and the
# installation goes ahead.
scenario_network_check_online() {
  e2e_serve || return 1
  e2e_checknet_stage
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_expect "one check with a good verdict" "$(e2e_net_verdicts | tr '\n' ' ')" "0 "
  e2e_check "no box on the way" bash -c "! grep -aq 'box .* shown' '$E2E_ARTIFACTS/install.log'"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# A machine without connectivity: a network name space holding only the
# loopback device, with a Wine server of its own for a copy of the prefix
# (Wine's network list manager asks that server's services for the
# adapters). The endpoint runs in there too, so "nothing downloaded" is
# seen, not implied.
# e2e_offline_prefix: a network name space with loopback only and a copy of
# the prefix whose Wine runs in it, with its own server and services. The
# caller declares "local WINE_BIN; local -x WINEPREFIX" first, which this
# sets (and E2E_NET_HOLDER, the name space's process); 77 where no name
# space can be made.
e2e_offline_prefix() {
  unshare -n sleep 280 &
  E2E_NET_HOLDER=$!
  E2E_PIDS+=("$E2E_NET_HOLDER")
  local i
  for i in $(seq 1 25); do
    [ "$(readlink "/proc/$E2E_NET_HOLDER/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.2
  done
  if [ "$(readlink "/proc/$E2E_NET_HOLDER/ns/net" 2>/dev/null)" = "$(readlink /proc/self/ns/net)" ] ||
    ! nsenter --net="/proc/$E2E_NET_HOLDER/ns/net" ip link set lo up 2>/dev/null; then
    e2e_log "cannot make a network name space here: skipped"
    return 77
  fi
  local prefix=$WORK/offline-wine bin=$WORK/offline-bin
  "$ROOT/scripts/copy-prefix" "$WINEPREFIX" "$prefix" || return 1
  mkdir -p "$bin"
  local tool
  for tool in wine wineserver; do
    printf '#!/bin/sh\nexec nsenter --net=/proc/%s/ns/net %s/%s "$@"\n' "$E2E_NET_HOLDER" "$WINE_BIN" "$tool" >"$bin/$tool"
    chmod +x "$bin/$tool"
  done
  E2E_CLEANUP+=("WINEPREFIX='$prefix' '$WINE_BIN/wineserver' -k; WINEPREFIX='$prefix' '$WINE_BIN/wineserver' -w")
  WINE_BIN=$bin
  WINEPREFIX=$prefix
  # Its own server and services, started the way scripts/test starts them.
  "$WINE_BIN/wineserver" -p
  "$WINE_BIN/wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
  # The copy may hold a product record the running server had not written.
  e2e_reg_delete
}

scenario_network_check_offline() {
  local WINE_BIN=$WINE_BIN
  local -x WINEPREFIX=$WINEPREFIX
  e2e_offline_prefix || return $?
  local holder=$E2E_NET_HOLDER
  e2e_serve || return 1
  e2e_checknet_stage
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$E2E_ARTIFACTS/page1.png" || return 1
  # Wine counts the loopback device as a local network without the
  # Internet, and takes its view of the adapters once, when its services
  # start. The second round shows that "customeInstallBtn" works again.
  local round
  for round in 1 2; do
    e2e_click customeInstallBtn
    e2e_wait_window "消息框" 30 || { e2e_log "no network box (round $round)"; return 1; }
    e2e_shot "$E2E_ARTIFACTS/poor-network-$round.png"
    e2e_check "box answered" e2e_box_answer msg closebtn
    e2e_shot "$WORK/after-$round.png"
    e2e_expect "the custom page stays (round $round)" "$(e2e_page "$WORK/after-$round.png")" 1
    if [ "$round" = 1 ]; then
      e2e_expect "nothing requested from the endpoint" "$(e2e_requests)" 0
      # The endpoint could be reached all along.
      nsenter --net="/proc/$holder/ns/net" curl -s -m 10 -o /dev/null "$E2E_URL"
      e2e_expect "the endpoint answers in the name space" "$(e2e_requests)" 1
    fi
  done
  e2e_expect "verdicts: local network without the Internet" "$(e2e_net_verdicts | tr '\n' ' ')" "2 2 "
  e2e_expect "the probe recorded it" "$(grep -ao 'get_IsConnectedToInternet:0' "$E2E_ARTIFACTS/install.log" | wc -l)" 2
  e2e_expect "both boxes were the poor-network notice" "$(grep -ao 'box MessageBox2Wnd.xml shown' "$E2E_ARTIFACTS/install.log" | wc -l)" 2
  e2e_expect "nothing requested by the installer" "$(e2e_requests)" 1
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_expect "no record" "$(e2e_reg InstallPath)" ""
}

# The top of the X stacking among the installer's main window and its box.
e2e_upper_window_name() {
  xwininfo -root -children 2>/dev/null | grep -m1 -oE '"(消息框|Lumadeck AI)"' | tr -d '"'
}

# A package message is open when the installation succeeds: when the front
# timer fires, the box stays above its disabled window and can be closed.
scenario_finish_box_stays_in_front() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=message -topshowdelay=1500"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_window "消息框" 60 || { e2e_log "no package message"; return 1; }
  local i
  for i in $(seq 1 50); do
    grep -aq 'to the front' "$E2E_ARTIFACTS/install.log" && break
    sleep 0.2
  done
  e2e_check "the front timer fired while the box was open" grep -aq 'to the front: the open box' "$E2E_ARTIFACTS/install.log"
  sleep 1
  e2e_shot "$E2E_ARTIFACTS/box-after-front-timer.png"
  e2e_expect "the box is above the window" "$(e2e_upper_window_name)" 消息框
  e2e_check "the box can be closed" e2e_box_answer msg closebtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 30 || return 1
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}
