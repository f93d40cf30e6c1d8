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
  e2e_finish_install "-startupstyle=AutoStartup -starturl=$start_url" || return 1
  e2e_check "the product opens at once" e2e_wait_product 5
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
  armed=$(grep -ao '<[0-9-]* [0-9:.]*>(CMainWnd::FinishInstall)' "$E2E_ARTIFACTS/install.log" |
    head -n1 | sed 's/^<\([^>]*\)>.*/\1/')
  armed=$(date -d "$armed" +%s%3N 2>/dev/null)
  e2e_check "the finishing step left its record" [ -n "$armed" ]
  local waited=$((gone - ${armed:-0}))
  # Taking the window down costs about two seconds here (the close button
  # on the finished page takes as long).
  e2e_check "closed 5 s after success, not before (${waited} ms)" bash -c "[ $waited -ge 5000 ] && [ $waited -le 9000 ]"
  e2e_expect "no product" "$(e2e_product_count)" 0
  e2e_expect "InstallPath recorded before closing" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
}
