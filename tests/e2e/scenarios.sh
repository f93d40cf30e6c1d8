# Sourced by run.sh: the end-to-end scenarios, one function each. They use
# WORK (a scratch folder), E2E_ARTIFACTS (screenshots and logs kept for a
# look afterwards) and the checks e2e_expect / e2e_check of run.sh.

e2e_one_of() {
  local value=$1 candidate
  shift
  for candidate in "$@"; do [ "$value" = "$candidate" ] && return 0; done
  return 1
}

# The close button, then "是" in the exit question; a click the window
# missed is given again.
e2e_quit() {
  local try
  for try in 1 2 3; do
    [ "$try" = 1 ] || e2e_note_retry "closebtn for the exit question, try $try"
    e2e_click closebtn
    if e2e_wait_window "消息框" 5; then
      e2e_box_answer exit okBtn && return 0
    fi
  done
  return 1
}

E2E_PACKAGE=$BUILD_DIR/tools/samples/sample_package.exe

# Ids of the processes of this prefix whose command line holds `needle`.
e2e_pids_of() {
  local needle=$1 proc
  for proc in /proc/[0-9]*; do
    [ -r "$proc/cmdline" ] || continue
    tr '\0' '\n' <"$proc/cmdline" 2>/dev/null | grep -qiF -- "$needle" || continue
    tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    basename "$proc"
  done
}

# A served package and a staged installer; E2E_URL, E2E_DIR.
e2e_serve() {
  mkdir -p "$WORK/packages"
  cp "$E2E_PACKAGE" "$WORK/packages/LumadeckSetup.exe"
  e2e_start_endpoint "$WORK/packages" "$WORK/endpoint.log" --record "$(winepath -w "$WORK/requests.txt")" "$@" || return 1
  E2E_URL="http://127.0.0.1:$E2E_PORT/software/606"
}

e2e_requests() { cat "$WORK/requests.txt" 2>/dev/null | grep -c '^REQ'; }

# e2e_admin_facts <unix folder>: the two administrator facts the package
# installed there was given, as it recorded its command line.
e2e_admin_facts() {
  e2e_ini_value "$1/config.ini" CommandLine | grep -o -- '-adminact=[a-z]* -authorizationact=[a-z]*'
}

e2e_ini_value() {
  # e2e_ini_value <unix file> <key>
  tr -d '\r' <"$1" 2>/dev/null | sed -n "s/^$2=//p" | head -n1
}

# The default installation end to end, then the next runs that find it.
scenario_default_install() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=slow"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer" -language=1
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  # The window casts its shadow as it opens: just right of it the backdrop
  # is darkened, further out it is not.
  sleep 0.3
  e2e_shot "$E2E_ARTIFACTS/shadow.png"
  local right=$((E2E_MAIN_X + $(e2e_px 600))) middle=$((E2E_MAIN_Y + $(e2e_px 200)))
  e2e_check "the window casts its shadow" e2e_differs \
    "$(e2e_hex "$E2E_ARTIFACTS/shadow.png" $((right + 2)) "$middle")" \
    "$(e2e_hex "$E2E_ARTIFACTS/shadow.png" $((right + $(e2e_px 30))) "$middle")"
  e2e_click defaultInstallBtn
  e2e_wait_page 2 "$E2E_ARTIFACTS/page2.png" 60 || return 1
  # The running installation cannot be closed, and Escape closes nothing.
  xdotool mousemove $((E2E_MAIN_X + 300)) $((E2E_MAIN_Y + 380)) click 1
  xdotool key alt+F4
  xdotool key Escape
  sleep 0.5
  e2e_shot "$WORK/still.png"
  local page
  page=$(e2e_page "$WORK/still.png")
  e2e_check "Alt+F4 and Escape leave the progress page open" e2e_one_of "$page" 2 3
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 60 || return 1

  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_expect "UnInstallEp" "$(e2e_reg UnInstallEp)" 'C:\Program Files\Lumadeck\uninst.ep'
  local set_ini=$PROGRAM_FILES_DIR/set.ini
  e2e_expect "set.ini APPStore" "$(e2e_ini_value "$set_ini" APPStore)" LumadeckInstaller.exe
  e2e_expect "set.ini AppName" "$(e2e_ini_value "$set_ini" AppName)" Lumadeck
  e2e_check "set.ini DeviceID" bash -c "[[ '$(e2e_ini_value "$set_ini" DeviceID)' =~ ^[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}\$ ]]"
  local analytics
  analytics=$(e2e_ini_value "$set_ini" PKSensorsAnalyticsIni)
  e2e_check "analytics time stamp" bash -c "tr -d '\r' <'$(e2e_unix "$analytics")' | grep -Eq '^UpdateTime=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\$'"
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  local fresh_facts
  fresh_facts=$(e2e_admin_facts "$PROGRAM_FILES_DIR")
  e2e_check "the package was told both administrator facts" [ -n "$fresh_facts" ]
  e2e_check "package removed after the install" [ ! -e "$(e2e_unix 'C:\ProgramData')/LumadeckInstaller/__Package_Lumadeck.exe" ]
  e2e_check "nothing of the installer's own in the install folder" [ ! -e "$PROGRAM_FILES_DIR/__Package_Lumadeck.exe" ]
  # The shipped skin has no language list: no language reaches the package.
  e2e_check "package command line without a language" bash -c "grep -a 'install command' '$E2E_ARTIFACTS/install.log' | grep -q -- '-dsc=true -ssc=true' && ! grep -aq -- '-inslang' '$E2E_ARTIFACTS/install.log'"

  # The close button of the finished page closes without a question.
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after the finished page" "$E2E_RC" 0
  e2e_check "no question on the finished page" e2e_window_gone "消息框" 1

  # Found again: open the installed software.
  E2E_LOG=$E2E_ARTIFACTS/found.log e2e_run_installer "$WORK/installer"
  e2e_wait_window "消息框" 30 || { e2e_log "no existing-install question"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/installed-question.png"
  e2e_check "box answered" e2e_box_answer installed cancelBtn
  e2e_wait_exit 20
  e2e_expect "exit code after opening the software" "$E2E_RC" 0
  local product=""
  local i
  for i in $(seq 1 50); do
    product=$(e2e_pids_of 'Program Files\Lumadeck\Lumadeck.exe' | head -n1)
    [ -n "$product" ] && break
    sleep 0.2
  done
  e2e_check "the installed software was opened" [ -n "$product" ]
  [ -n "$product" ] || return 1
  E2E_PIDS+=("$product")

  # The product runs: one notice, then the installer closes by itself.
  e2e_run_installer "$WORK/installer"
  e2e_wait_window "消息框" 30 || { e2e_log "no notice about the running product"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/product-running.png"
  e2e_check "box answered" e2e_box_answer msg closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after the running-product notice" "$E2E_RC" 0

  # -insnew: installs over the found copy at once, waiting for the product;
  # the window keeps answering while it waits, downloads and installs.
  e2e_watch_window
  E2E_LOG=$E2E_ARTIFACTS/insnew.log e2e_run_installer "$WORK/installer" -insnew=true
  e2e_main_window || return 1
  e2e_wait_page 2 "$E2E_ARTIFACTS/insnew-page2.png" 30 || return 1
  sleep 3
  e2e_shot "$WORK/waiting.png"
  e2e_expect "-insnew waits on the progress page while the product runs" "$(e2e_page "$WORK/waiting.png")" 2
  kill "$product" 2>/dev/null
  e2e_wait_page 3 "$E2E_ARTIFACTS/insnew-page3.png" 90 || return 1
  e2e_expect "-insnew tells the package what a fresh installation did" \
    "$(e2e_admin_facts "$PROGRAM_FILES_DIR")" "$fresh_facts"
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after -insnew" "$E2E_RC" 0
  e2e_check "the window answered throughout" e2e_responsive
  e2e_check "the old version was removed first" grep -aq 'uninst' "$E2E_ARTIFACTS/insnew.log"
}

# -insnew while the product runs and is never closed: the wait can be left,
# Alt+F4 and the close button ask as on the other pages, and leaving ends
# the installer cleanly with nothing removed or downloaded.
scenario_insnew_wait_left() {
  e2e_serve || return 1
  e2e_check "an earlier installation" e2e_seed_earlier_install || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  "$WINE_BIN/wine" 'C:\Program Files\Lumadeck\Lumadeck.exe' </dev/null >/dev/null 2>&1 &
  E2E_PIDS+=("$!")
  local product="" i
  for i in $(seq 1 50); do
    product=$(e2e_pids_of 'Program Files\Lumadeck\Lumadeck.exe' | head -n1)
    [ -n "$product" ] && break
    sleep 0.2
  done
  [ -n "$product" ] || { e2e_log "the product did not start"; return 1; }
  E2E_PIDS+=("$product")
  E2E_LOG=$E2E_ARTIFACTS/insnew.log e2e_run_installer "$WORK/installer" -insnew=true
  e2e_main_window || return 1
  e2e_wait_page 2 "$E2E_ARTIFACTS/waiting.png" 30 || return 1
  local close
  close=$(e2e_pixel "$E2E_ARTIFACTS/waiting.png" $((E2E_MAIN_X + $(e2e_px 573))) $((E2E_MAIN_Y + $(e2e_px 23))))
  e2e_check "the close button shows while the product is waited for" e2e_is_dark "$close"

  xdotool mousemove $((E2E_MAIN_X + $(e2e_px 300))) $((E2E_MAIN_Y + $(e2e_px 380))) click 1
  xdotool key alt+F4
  if e2e_wait_window "消息框" 10; then
    e2e_shot "$E2E_ARTIFACTS/exit-question.png"
    e2e_check "No keeps the wait" e2e_box_answer exit cancelBtn
  else
    e2e_check "Alt+F4 asks while the product is waited for" false
  fi
  sleep 0.5
  e2e_shot "$WORK/still.png"
  e2e_expect "still waiting on the progress page" "$(e2e_page "$WORK/still.png")" 2
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code after leaving the wait" "$E2E_RC" 0
  e2e_check "the installer ended in order" grep -aq 'installer done' "$E2E_ARTIFACTS/insnew.log"
  e2e_expect "nothing downloaded" "$(e2e_requests)" 0
  e2e_check "no uninstaller ran" bash -c "! grep -aq 'uninstall command' '$E2E_ARTIFACTS/insnew.log'"
  e2e_check "the old version is still there" [ -f "$PROGRAM_FILES_DIR/uninst.ep" ]
  e2e_check "the product still runs" kill -0 "$product"
}

# Consent, an invalid path and a custom directory without shortcuts.
scenario_custom_install() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  local tip_before tip_after
  tip_before=$(e2e_pixel "$E2E_ARTIFACTS/page0.png" $((E2E_MAIN_X + 60)) $((E2E_MAIN_Y + 345)))
  e2e_click treatyCb
  e2e_click defaultInstallBtn
  sleep 1
  e2e_shot "$E2E_ARTIFACTS/no-consent.png"
  tip_after=$(e2e_pixel "$E2E_ARTIFACTS/no-consent.png" $((E2E_MAIN_X + 60)) $((E2E_MAIN_Y + 345)))
  e2e_check "the consent hint is shown" [ "$tip_before" != "$tip_after" ]
  e2e_expect "no install without consent" "$(e2e_page "$E2E_ARTIFACTS/no-consent.png")" 0
  e2e_expect "nothing downloaded without consent" "$(e2e_requests)" 0
  e2e_click customeBtn
  sleep 0.5
  e2e_shot "$WORK/disabled.png"
  e2e_expect "custom page closed without consent" "$(e2e_page "$WORK/disabled.png")" 0
  e2e_click treatyCb
  e2e_click customeBtn
  e2e_wait_page 1 "$E2E_ARTIFACTS/page1.png" || return 1

  # 261 characters.
  local long="C:\\$(printf 'a%.0s' $(seq 1 258))"
  e2e_type_path "$long"
  e2e_click customeInstallBtn
  e2e_wait_window "消息框" 15 || { e2e_log "no invalid-path box"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/invalid-path.png"
  e2e_check "box answered" e2e_box_answer msg closebtn
  e2e_shot "$WORK/after-invalid.png"
  e2e_expect "the custom page stays after an invalid path" "$(e2e_page "$WORK/after-invalid.png")" 1

  local target_unix=$WORK/chosen
  local target
  target=$(winepath -w "$target_unix")
  e2e_type_path "$target"
  e2e_click createDSCb
  e2e_click createQSCb
  e2e_click customeInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_expect "InstallPath is the chosen directory" "$(e2e_reg InstallPath)" "$target"
  e2e_check "installed into the chosen directory" [ -f "$target_unix/Lumadeck.exe" ]
  e2e_check "both shortcut options off" bash -c "grep -a 'install command' '$E2E_ARTIFACTS/install.log' | grep -q -- '-dsc=false -ssc=false'"
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

e2e_type_path() {
  e2e_click installDirEdit
  xdotool key End shift+Home BackSpace
  xdotool type --delay 2 "$1"
  sleep 0.3
}

# Folders the custom page refuses with "无效路径" before anything is made or
# downloaded: one too long to hold what lands in it (250 characters), a
# drive root and a relative path.
scenario_folders_refused() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$WORK/page1.png" || return 1
  mkdir -p "$WORK/refused"
  local base long
  base=$(winepath -w "$WORK/refused")
  long="$base\\$(printf 'a%.0s' $(seq 1 $((250 - ${#base} - 1))))"
  e2e_expect "the long folder has 250 characters" "${#long}" 250
  local path i=0
  for path in "$long" 'C:\' 'Lumadeck\rel'; do
    i=$((i + 1))
    e2e_type_path "$path"
    e2e_click customeInstallBtn
    e2e_wait_window "消息框" 15 || { e2e_log "no box for $path"; return 1; }
    e2e_shot "$E2E_ARTIFACTS/refused-$i.png"
    import -window "$E2E_WIN" "$WORK/box-$i.png" 2>/dev/null
    e2e_check "box answered ($i)" e2e_box_answer msg closebtn
    e2e_shot "$WORK/after-$i.png"
    e2e_expect "the custom page stays ($i)" "$(e2e_page "$WORK/after-$i.png")" 1
  done
  # One text for all three: the relative path used to get the low-space one.
  e2e_expect "the same box for the drive root" \
    "$(compare -metric AE "$WORK/box-1.png" "$WORK/box-2.png" null: 2>&1)" 0
  e2e_expect "the same box for the relative path" \
    "$(compare -metric AE "$WORK/box-1.png" "$WORK/box-3.png" null: 2>&1)" 0
  local reason
  for reason in "too long" "drive root" "relative"; do
    e2e_check "refused as $reason" grep -q "folder refused ($reason)" "$E2E_ARTIFACTS/install.log"
  done
  e2e_expect "nothing downloaded" "$(e2e_requests)" 0
  e2e_check "the long folder was not made" [ ! -e "$WORK/refused/${long##*\\}" ]
  e2e_check "nothing written to the drive root" [ ! -e "$(e2e_unix 'C:\set.ini')" ]
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# A drive with less than 1 GB free: a 16 MiB file system as drive S:.
scenario_low_space() {
  local small=$WORK/small
  mkdir -p "$small"
  if ! mount -t tmpfs -o size=16m tmpfs "$small" 2>/dev/null; then
    e2e_log "cannot mount a small file system here: skipped"
    return 77
  fi
  E2E_CLEANUP+=("umount '$small'")
  ln -sfn "$small" "$WINEPREFIX/dosdevices/s:"
  E2E_CLEANUP=("rm -f '$WINEPREFIX/dosdevices/s:'" "${E2E_CLEANUP[@]}")
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$WORK/page1.png" || return 1
  e2e_type_path 'S:\Lumadeck'
  e2e_click customeInstallBtn
  e2e_wait_window "消息框" 15 || { e2e_log "no low-space box"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/low-space.png"
  e2e_check "box answered" e2e_box_answer msg closebtn
  e2e_shot "$WORK/after.png"
  e2e_expect "the custom page stays" "$(e2e_page "$WORK/after.png")" 1
  e2e_expect "nothing downloaded" "$(e2e_requests)" 0
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# A download that fails: give up once, then retry against a working endpoint.
scenario_download_failure() {
  e2e_serve --status 404 || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_window "消息框" 60 || { e2e_log "no download-failure box"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/network-tip.png"
  e2e_check "box answered" e2e_box_answer net cancelBtn
  e2e_check "giving up returns to the welcome page" e2e_wait_page 0 "$E2E_ARTIFACTS/gave-up.png" 10
  e2e_check "giving up keeps the installer open" kill -0 "$E2E_INSTALLER_PID"

  e2e_click defaultInstallBtn
  e2e_wait_window "消息框" 60 || { e2e_log "no second download-failure box"; return 1; }
  # The endpoint is mended while the box is open; the retry must really run.
  kill "$E2E_ENDPOINT_PID"
  wait "$E2E_ENDPOINT_PID" 2>/dev/null
  local port=$E2E_PORT
  e2e_start_endpoint "$WORK/packages" "$WORK/endpoint2.log" --port "$port" --record "$(winepath -w "$WORK/requests2.txt")" || return 1
  e2e_check "retry chosen" e2e_box_answer net okBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/retried-page3.png" 90 || return 1
  e2e_check "the retry downloaded the package" grep -q '^SENT' "$WORK/requests2.txt"
  e2e_expect "InstallPath after the retry" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# A download that fails, given up, then the installer left: the folders this
# run made for it (two levels) are gone; the one above, there before, stays.
scenario_failed_download_leaves_no_folder() {
  e2e_serve --status 404 || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$WORK/page1.png" || return 1
  mkdir -p "$WORK/there"
  e2e_type_path "$(winepath -w "$WORK/there")\\fresh\\Lumadeck"
  e2e_click customeInstallBtn
  e2e_wait_window "消息框" 60 || { e2e_log "no download-failure box"; return 1; }
  e2e_check "box answered" e2e_box_answer net cancelBtn
  e2e_check "the download was tried" [ "$(e2e_requests)" -gt 0 ]
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_check "the folders made for it are gone" [ ! -e "$WORK/there/fresh" ]
  e2e_check "the folder that was there stays" [ -d "$WORK/there" ]
}

# The package reports failure: the failure box, then the welcome page.
scenario_install_failure() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=fail"
  e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_window "消息框" 60 || { e2e_log "no install-failure box"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/install-failed.png"
  e2e_check "box answered" e2e_box_answer msg closebtn
  e2e_wait_page 0 "$E2E_ARTIFACTS/back-to-page0.png" 10
  e2e_expect "no record after a failed install" "$(e2e_reg InstallPath)" ""
  # Keys reach the window: Escape keeps it, Alt+F4 closes it off the
  # progress page (the counterpart of the refused close while installing).
  xdotool mousemove $((E2E_MAIN_X + 300)) $((E2E_MAIN_Y + 380)) click 1
  xdotool key Escape
  sleep 1
  e2e_check "Escape keeps the window" kill -0 "$E2E_INSTALLER_PID"
  xdotool key alt+F4
  e2e_wait_exit 20
  e2e_expect "exit code after Alt+F4 on the welcome page" "$E2E_RC" 0
}

# One installer per session; the lock is free again after an end or a crash.
scenario_single_instance() {
  e2e_stage "$WORK/installer" "http://127.0.0.1:9/software/606"
  e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  local first=$E2E_INSTALLER_PID
  E2E_LOG=$E2E_ARTIFACTS/second.log e2e_run_installer "$WORK/installer"
  e2e_wait_exit 20
  e2e_expect "a second installer ends at once with -1" "$E2E_RC" -1
  e2e_expect "the second installer writes no log record" "$(grep -ac '^<P' "$E2E_ARTIFACTS/second.log")" 0
  e2e_expect "the second installer shows nothing" \
    "$(xdotool search --onlyvisible --name '^Lumadeck AI$' 2>/dev/null | wc -l)" 1
  E2E_INSTALLER_PID=$first
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "the first one ends with 0" "$E2E_RC" 0

  e2e_run_installer "$WORK/installer"
  e2e_check "the next one starts after the first ended" e2e_main_window 30
  kill -9 "$E2E_INSTALLER_PID"
  wait "$E2E_INSTALLER_PID" 2>/dev/null
  e2e_window_gone "Lumadeck AI" 10
  e2e_run_installer "$WORK/installer"
  e2e_check "the next one starts after a crash" e2e_main_window 30
  e2e_click closebtn
  e2e_wait_window "消息框" 15 || return 1
  e2e_check "box answered" e2e_box_answer exit cancelBtn
  e2e_check "No keeps the installer open" kill -0 "$E2E_INSTALLER_PID"
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# An earlier installation made by the package itself, with the record an
# installer writes afterwards.
e2e_seed_earlier_install() {
  local dir='C:\Program Files\Lumadeck'
  "$WINE_BIN/wine" "$E2E_PACKAGE" /S -console=show "/D=$dir" </dev/null >/dev/null 2>&1
  "$WINE_BIN/wine" reg add 'HKCU\Software\PelkoSoft\Lumadeck' /v InstallPath /t REG_SZ \
    /d "$dir" /f </dev/null >/dev/null 2>&1
  "$WINE_BIN/wine" reg add 'HKCU\Software\PelkoSoft\Lumadeck' /v UnInstallEp /t REG_SZ \
    /d "$dir\\uninst.ep" /f </dev/null >/dev/null 2>&1
  [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ] && [ "$(e2e_reg InstallPath)" = "$dir" ]
}

# The existing-installation question answered by its close button and by
# "安装最新版本", and an old uninstaller copy still running.
scenario_earlier_install() {
  e2e_serve || return 1
  e2e_check "an earlier installation" e2e_seed_earlier_install || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"

  # The close button of the question leaves without installing or opening.
  e2e_run_installer "$WORK/installer"
  e2e_wait_window "消息框" 30 || { e2e_log "no existing-install question"; return 1; }
  e2e_check "question closed" e2e_box_answer installed closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after closing the question" "$E2E_RC" 0
  e2e_expect "nothing downloaded after closing the question" "$(e2e_requests)" 0
  e2e_expect "the software was not opened" "$(e2e_pids_of 'Program Files\Lumadeck\Lumadeck.exe')" ""

  # The old version's uninstaller copy is still at work: a notice, then the
  # installer closes, since an earlier installation was found.
  cp "$BUILD_DIR/tools/samples/Lumadeck.exe" "$WORK/Lumadeck_un_asa.exe"
  "$WINE_BIN/wine" "$WORK/Lumadeck_un_asa.exe" </dev/null >/dev/null 2>&1 &
  local copy=$!
  E2E_PIDS+=("$copy")
  local i
  for i in $(seq 1 50); do
    [ -n "$(e2e_pids_of 'Lumadeck_un_asa.exe')" ] && break
    sleep 0.2
  done
  e2e_run_installer "$WORK/installer"
  e2e_wait_window "消息框" 30 || { e2e_log "no existing-install question"; return 1; }
  e2e_check "install the latest version" e2e_box_answer installed okBtn
  e2e_wait_window "消息框" 15 || { e2e_log "no notice about the running uninstaller"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/uninstaller-running.png"
  e2e_check "notice answered" e2e_box_answer msg closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after the running-uninstaller notice" "$E2E_RC" 0
  e2e_expect "nothing downloaded while the old uninstaller runs" "$(e2e_requests)" 0
  kill "$copy" 2>/dev/null
  wait "$copy" 2>/dev/null
  local pid
  for pid in $(e2e_pids_of 'Lumadeck_un_asa.exe'); do kill "$pid" 2>/dev/null; done

  # "安装最新版本": the old version is removed and the new one installed into
  # the same folder with both shortcuts; the uninstaller copy's work folder
  # in the temporary folder goes with it.
  local work_folder
  work_folder="$(e2e_unix 'C:\users')/$(whoami)/Temp/~PelkoTemp.92482B06FB471E17"
  rmdir "$work_folder" 2>/dev/null
  E2E_LOG=$E2E_ARTIFACTS/latest.log e2e_run_installer "$WORK/installer"
  e2e_wait_window "消息框" 30 || { e2e_log "no existing-install question"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/installed-question.png"
  e2e_check "install the latest version" e2e_box_answer installed okBtn
  e2e_main_window || return 1
  e2e_wait_page 3 "$E2E_ARTIFACTS/latest-page3.png" 90 || return 1
  e2e_check "the old version's uninstaller ran" grep -aq 'Lumadeck_un_asa' "$E2E_ARTIFACTS/latest.log"
  e2e_check "installed over the earlier folder with both shortcuts" bash -c \
    "grep -a 'install command' '$E2E_ARTIFACTS/latest.log' | grep -q -- '-dsc=true -ssc=true.*/D=C:.Program Files.Lumadeck'"
  # Asked before the first paint: the package still learns that the
  # installer runs elevated.
  e2e_check "the package is told the installer is elevated" bash -c \
    "grep -a 'install command.*__Package_Lumadeck' '$E2E_ARTIFACTS/latest.log' | grep -q -- '-authorizationact=true'"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_check "no work folder left in the temporary folder" [ ! -e "$work_folder" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after installing the latest version" "$E2E_RC" 0
}

# Places in the system's folder dialog, a negative y counted from its bottom
# (its height follows the dialog font); its Desktop is a scratch folder.
declare -A E2E_FOLDER_AT=([tree]="167 -110" [okBtn]="195 -20" [cancelBtn]="277 -20")
E2E_FOLDER_TITLE="Browse for Folder"

# e2e_folder_dialog_click <place>: a slow click, which the dialog's buttons need.
e2e_folder_dialog_click() {
  local xy
  read -r -a xy <<<"${E2E_FOLDER_AT[$1]}"
  e2e_window_place
  [ "${xy[1]}" -lt 0 ] && xy[1]=$((E2E_HEIGHT + xy[1]))
  xdotool mousemove $((E2E_WX + xy[0])) $((E2E_WY + xy[1]))
  sleep 0.4
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
  sleep 0.3
}

# e2e_folder_dialog_close <place>: clicks until the dialog is gone.
e2e_folder_dialog_close() {
  local try
  for try in 1 2 3; do
    [ "$try" = 1 ] || e2e_note_retry "folder dialog $1, try $try"
    e2e_folder_dialog_click "$1"
    e2e_window_gone "$E2E_FOLDER_TITLE" 5 && return 0
  done
  return 1
}

# The folder button: a picked folder gets "\Lumadeck", cancelling keeps it.
scenario_folder_dialog() {
  e2e_serve || return 1
  local desktop
  desktop=$(e2e_unix 'C:\users')/$(whoami)/Desktop
  mkdir -p "$WORK/desktop/picked"
  e2e_protect "$desktop"
  ln -s "$WORK/desktop" "$desktop"
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$WORK/page1.png" || return 1
  # The dialog opens where the field points: on the Desktop, whose
  # "picked" the tree then shows.
  e2e_click installDirEdit
  xdotool key End shift+Home BackSpace
  xdotool type "C:\users\$(whoami)\Desktop\Lumadeck"

  e2e_click chDirBtn
  e2e_wait_window "$E2E_FOLDER_TITLE" 15 || { e2e_log "no folder dialog"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/folder-dialog.png"
  # Blank space of the tree takes the keys without choosing an item (a click
  # on the chosen one would start renaming it).
  e2e_folder_dialog_click tree
  xdotool type --delay 50 picked
  sleep 0.5
  e2e_shot "$E2E_ARTIFACTS/folder-picked.png"
  e2e_check "folder chosen" e2e_folder_dialog_close okBtn
  e2e_main_window || return 1
  e2e_shot "$E2E_ARTIFACTS/after-pick.png"

  e2e_click chDirBtn
  e2e_wait_window "$E2E_FOLDER_TITLE" 15 || { e2e_log "no second folder dialog"; return 1; }
  e2e_check "dialog cancelled" e2e_folder_dialog_close cancelBtn
  e2e_main_window || return 1

  e2e_click customeInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_expect "InstallPath is the picked folder with Lumadeck" "$(e2e_reg InstallPath)" \
    "C:\\users\\$(whoami)\\Desktop\\picked\\Lumadeck"
  e2e_check "installed into the picked folder" [ -f "$WORK/desktop/picked/Lumadeck/Lumadeck.exe" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}
