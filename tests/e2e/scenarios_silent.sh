# Sourced by run.sh: unattended runs (-silent, -dir, -log) and their exit
# codes. No window may ever be mapped: e2e_watch_windows looks every 100 ms.

# e2e_watch_windows: from now until the installer ends, notes every mapped
# window of the installer's process (Wine names them after the executable).
e2e_watch_windows() {
  E2E_SEEN=$WORK/seen-windows.txt
  : >"$E2E_SEEN"
  local installer=$E2E_INSTALLER_PID
  (
    while kill -0 "$installer" 2>/dev/null; do
      xdotool search --onlyvisible --classname '^lumadeckinstaller\.exe$' >>"$E2E_SEEN" 2>/dev/null
      sleep 0.1
    done
  ) &
  E2E_WATCH_PID=$!
  E2E_PIDS+=("$E2E_WATCH_PID")
}
e2e_no_window_seen() {
  wait "$E2E_WATCH_PID" 2>/dev/null
  [ ! -s "$E2E_SEEN" ]
}

# e2e_silent <expected code> <what> [arguments...]: one run with -silent
# (unless E2E_FLAG names another first argument) under the log viewer (its
# records in E2E_LOG), watched for windows.
e2e_silent() {
  local expected=$1 what=$2
  shift 2
  e2e_run_installer "$WORK/installer" "${E2E_FLAG:--silent}" "$@"
  e2e_watch_windows
  e2e_wait_exit "${E2E_SILENT_SECONDS:-120}"
  e2e_expect "$what: exit code" "$E2E_RC" "$expected"
  e2e_check "$what: no window mapped" e2e_no_window_seen
}

# Every line of a log file is one record in UTF-8.
e2e_log_file_ok() {
  local file=$1
  [ -s "$file" ] && iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 &&
    ! tr -d '\r' <"$file" | grep -avqE '^<P[0-9]{5,}><T[0-9]{5,}><[0-9-]{10} [0-9:.]{12}>\(.*\)<[0-9]{4,}>: '
}

# The newest default log file of a silent run, in the administrators' log
# folder (or one made beside it).
e2e_default_log() {
  local logs
  logs="$(e2e_unix 'C:\ProgramData')/LumadeckInstallerLogs"
  ls -t "$logs"/Lumadeck-install-*.log "$logs".[0-9A-F]*/Lumadeck-install-*.log 2>/dev/null |
    head -n1
}

# A silent installation, then one over it (the old version removed first)
# with the log in the temporary folder, then one into another folder.
scenario_silent_install() {
  e2e_protect "$(e2e_unix 'C:\ProgramData')/LumadeckInstallerLogs"
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=slow"
  mkdir -p "$WORK/日志 files"
  local log="$WORK/日志 files/run.log"
  E2E_LOG=$E2E_ARTIFACTS/silent.log e2e_run_installer "$WORK/installer" -silent "-log=$(winepath -w "$log")"
  e2e_watch_windows
  # Read while it runs: once the package has started, a close request is
  # refused and the installation goes on.
  local i
  for i in $(seq 1 300); do
    grep -aq 'IST_CODE_START' "$log" 2>/dev/null && break
    sleep 0.2
  done
  e2e_check "the log file is readable while the installer runs" grep -aq 'IST_CODE_START' "$log"
  "$WINE_BIN/wine" taskkill /IM LumadeckInstaller.exe </dev/null >/dev/null 2>&1
  e2e_wait_exit 120
  e2e_expect "silent install: exit code" "$E2E_RC" 0
  e2e_check "silent install: no window mapped" e2e_no_window_seen
  e2e_check "the close request was refused while the package ran" grep -aq 'close request refused while the package runs' "$log"
  cp "$log" "$E2E_ARTIFACTS/silent-file.log" 2>/dev/null
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_expect "UnInstallEp" "$(e2e_reg UnInstallEp)" 'C:\Program Files\Lumadeck\uninst.ep'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_expect "set.ini AppName" "$(e2e_ini_value "$PROGRAM_FILES_DIR/set.ini" AppName)" Lumadeck
  e2e_check "the working folder is gone after the install" [ ! -e "$(e2e_unix 'C:\ProgramData')/LumadeckInstaller" ]
  e2e_check "nothing of the installer's own in the install folder" [ ! -e "$PROGRAM_FILES_DIR/__Package_Lumadeck.exe" ]
  e2e_check "default shortcut choices" bash -c "grep -a 'install command' '$E2E_ARTIFACTS/silent.log' | grep -q -- '-dsc=true -ssc=true'"
  e2e_expect "the product was not opened" "$(e2e_pids_of 'Program Files\Lumadeck\Lumadeck.exe')" ""
  e2e_check "the log file holds records only, in UTF-8" e2e_log_file_ok "$log"
  e2e_check "the log file holds the run to its end" bash -c "grep -aq 'install command' '$log' && grep -aq 'installed into C:.Program Files.Lumadeck' '$log' && tail -n1 '$log' | grep -aq 'installer done'"
  e2e_check "the debugger channel has the records too" grep -aq 'silent installation ends with 0' "$E2E_ARTIFACTS/silent.log"

  # Found again: replaced as "安装最新版本" replaces it; no -log, so the
  # administrators' log folder gets one.
  local before
  before=$(e2e_default_log)
  E2E_LOG=$E2E_ARTIFACTS/again.log e2e_silent 0 "silent install over the earlier one"
  local default_log
  default_log=$(e2e_default_log)
  e2e_check "a new log file in the administrators' log folder" bash -c "[ -n '$default_log' ] && [ '$default_log' != '$before' ]"
  E2E_CLEANUP+=("rm -f '$default_log'")
  cp "$default_log" "$E2E_ARTIFACTS/again-file.log" 2>/dev/null
  e2e_check "its name carries the date and time" bash -c "[[ '$(basename "$default_log")' =~ ^Lumadeck-install-[0-9]{8}-[0-9]{6}\.log\$ ]]"
  e2e_check "the default log file holds records" e2e_log_file_ok "$default_log"
  e2e_check "the old version's uninstaller ran first" grep -aq 'Lumadeck_un_asa' "$default_log"
  e2e_expect "InstallPath after the second run" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'

  # -dir: another folder; the old version is removed from the first one.
  local other='C:\Lumadeck Apps\Lumadeck'
  e2e_protect "$(e2e_unix 'C:\Lumadeck Apps')"
  # With the network check, which passes on this machine. Typed as a script
  # might; used and recorded as the file system names it.
  e2e_stage "$WORK/installer" "$E2E_URL" IsCheckNet=true
  E2E_LOG=$E2E_ARTIFACTS/dir.log e2e_silent 0 "silent install into -dir" "-dir=C:/Lumadeck Apps//Lumadeck."
  e2e_check "after a passed network check" grep -aq 'network check 0x0000' "$E2E_ARTIFACTS/dir.log"
  e2e_expect "InstallPath is the -dir folder" "$(e2e_reg InstallPath)" "$other"
  e2e_check "product in the -dir folder" [ -f "$(e2e_unix "$other")/Lumadeck.exe" ]
  e2e_check "the earlier copy was removed" [ ! -e "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
}

# One failing silent run per exit code; none installs anything or asks.
scenario_silent_exit_codes() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/bad-log.log e2e_silent 8 "unopenable -log" '-log=C:\no such folder\run.log'
  e2e_silent 8 "empty -dir" -dir=
  # The first occurrence counts: this one is the only -silent.
  E2E_FLAG=-silent=yes e2e_silent 8 "-silent with a value"
  E2E_FLAG=/Silent E2E_LOG=$E2E_ARTIFACTS/misspelt.log e2e_silent 8 "a misspelt option in a silent run" -slient
  e2e_check "the misspelt option is named" grep -aq 'bad option -slient' "$E2E_ARTIFACTS/misspelt.log"
  e2e_expect "nothing requested after bad options" "$(e2e_requests)" 0
  E2E_LOG=$E2E_ARTIFACTS/folder.log e2e_silent 7 "a folder that cannot be made" '-dir=C:\windows\win.ini\Lumadeck'
  e2e_silent 7 "a relative folder" '-dir=Apps\Lumadeck'
  e2e_silent 7 "a drive root" '-dir=C:\'
  E2E_LOG=$E2E_ARTIFACTS/root-dots.log e2e_silent 7 "a drive root with dots" '-dir=C:\...'
  e2e_check "the drive root is named" grep -aq 'folder refused (drive root)' "$E2E_ARTIFACTS/root-dots.log"
  e2e_silent 7 "a device path with forward slashes" '-dir=//?/C:/Lumadeck'
  e2e_expect "nothing requested for a refused folder" "$(e2e_requests)" 0
  e2e_expect "no record after the refusals" "$(e2e_reg InstallPath)" ""

  # The endpoint's faults, one endpoint each.
  local fault
  for fault in "--status 404" "--wrong-digest"; do
    kill "$E2E_ENDPOINT_PID" 2>/dev/null
    wait "$E2E_ENDPOINT_PID" 2>/dev/null
    # shellcheck disable=SC2086
    e2e_serve $fault || return 1
    e2e_stage "$WORK/installer" "$E2E_URL"
    E2E_LOG="$E2E_ARTIFACTS/download${fault// /}.log" e2e_silent 5 "download with $fault"
  done
  e2e_expect "no record after the failed downloads" "$(e2e_reg InstallPath)" ""
  e2e_check "the 404 is named in the summary" grep -aq 'download failed: [-0-9]*: single-stream downloader failed: HTTP status 404 for http://' "$E2E_ARTIFACTS/download--status404.log"
  e2e_check "the mismatch is named in the summary" grep -aq 'download failed: [-0-9]*: single-stream downloader failed: digest mismatch' "$E2E_ARTIFACTS/download--wrong-digest.log"
  e2e_check "no package left" [ ! -e "$PROGRAM_FILES_DIR/__Package_Lumadeck.exe" ]

  kill "$E2E_ENDPOINT_PID" 2>/dev/null
  wait "$E2E_ENDPOINT_PID" 2>/dev/null
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=fail"
  E2E_LOG=$E2E_ARTIFACTS/package.log e2e_silent 6 "a failing package"
  e2e_expect "no record after the failed package" "$(e2e_reg InstallPath)" ""

  # Ended from outside while the download stalls: a plain taskkill.
  kill "$E2E_ENDPOINT_PID" 2>/dev/null
  wait "$E2E_ENDPOINT_PID" 2>/dev/null
  rm -f "$WORK/requests.txt"
  e2e_serve --stall-after 100000 || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/ended.log e2e_run_installer "$WORK/installer" -silent
  e2e_watch_windows
  local i
  for i in $(seq 1 100); do
    grep -q $'^REQ\tGET\t/files' "$WORK/requests.txt" 2>/dev/null && break
    sleep 0.2
  done
  sleep 1
  e2e_check "the download stalls before the end" grep -q $'^REQ\tGET\t/files' "$WORK/requests.txt"
  "$WINE_BIN/wine" taskkill /IM LumadeckInstaller.exe </dev/null >/dev/null 2>&1
  e2e_wait_exit 60
  e2e_expect "ended by taskkill: exit code" "$E2E_RC" 2
  e2e_check "ended by taskkill: no window mapped" e2e_no_window_seen
  e2e_check "the part file was removed" bash -c "! ls '$PROGRAM_FILES_DIR'/__Package_Lumadeck* >/dev/null 2>&1"
  e2e_expect "no record after the end" "$(e2e_reg InstallPath)" ""
}

# Exit codes that need an earlier installation, and the single-instance rule.
scenario_silent_earlier_install() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  # An earlier installation whose uninstaller fails.
  local dir='C:\Program Files\Lumadeck'
  "$WINE_BIN/wine" "$E2E_PACKAGE" /S -console=show -uninstscenario=fail "/D=$dir" </dev/null >/dev/null 2>&1
  "$WINE_BIN/wine" reg add 'HKCU\Software\PelkoSoft\Lumadeck' /v InstallPath /t REG_SZ \
    /d "$dir" /f </dev/null >/dev/null 2>&1
  [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ] || { e2e_log "FAIL: no earlier installation"; return 1; }
  E2E_LOG=$E2E_ARTIFACTS/uninstall-fails.log e2e_silent 4 "the old version's uninstaller fails"
  e2e_expect "nothing downloaded" "$(e2e_requests)" 0

  # The product runs: nothing starts.
  "$WINE_BIN/wine" 'C:\Program Files\Lumadeck\Lumadeck.exe' </dev/null >/dev/null 2>&1 &
  local product=$!
  E2E_PIDS+=("$product")
  local i
  for i in $(seq 1 50); do
    [ -n "$(e2e_pids_of 'Program Files\Lumadeck\Lumadeck.exe')" ] && break
    sleep 0.2
  done
  E2E_LOG=$E2E_ARTIFACTS/product-running.log e2e_silent 9 "the product runs"
  kill "$product" 2>/dev/null
  wait "$product" 2>/dev/null
  local pid
  for pid in $(e2e_pids_of 'Program Files\Lumadeck\Lumadeck.exe'); do kill "$pid" 2>/dev/null; done

  # Another installer holds the lock: -1 at once, as for a window run.
  e2e_run_installer "$WORK/installer"
  local first=$E2E_INSTALLER_PID
  e2e_wait_window "消息框" 30 || { e2e_log "no existing-install question"; return 1; }
  local second_log="$WORK/second installer.log"
  e2e_run_installer "$WORK/installer" -silent "-log=$(winepath -w "$second_log")"
  e2e_wait_exit 20
  e2e_expect "a second installer: exit code" "$E2E_RC" -1
  e2e_check "the second installer's log says why" grep -aq 'another installer runs' "$second_log"
  E2E_INSTALLER_PID=$first
  e2e_check "question closed" e2e_box_answer installed closebtn
  e2e_wait_exit 20
  e2e_expect "nothing downloaded at all" "$(e2e_requests)" 0
}

# The network check fails where only loopback exists: nothing is requested.
scenario_silent_network_offline() {
  local WINE_BIN=$WINE_BIN
  local -x WINEPREFIX=$WINEPREFIX
  e2e_offline_prefix || return $?
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" IsCheckNet=true
  E2E_LOG=$E2E_ARTIFACTS/offline.log e2e_silent 3 "no network"
  e2e_expect "nothing requested" "$(e2e_requests)" 0
  e2e_expect "no record" "$(e2e_reg InstallPath)" ""
}

# -dir is the window's default folder too; a bad option ends a window run
# before any window.
scenario_window_dir_option() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_FLAG='-log=C:\no such folder\run.log' e2e_silent 8 "window run with an unopenable -log"
  local other='C:\Lumadeck Apps\Lumadeck'
  e2e_protect "$(e2e_unix 'C:\Lumadeck Apps')"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer" "-dir=$other"
  e2e_watch_windows
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_expect "InstallPath is the -dir folder" "$(e2e_reg InstallPath)" "$other"
  e2e_check "product in the -dir folder" [ -f "$(e2e_unix "$other")/Lumadeck.exe" ]
  e2e_check "nothing in the usual folder" [ ! -e "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
  # The silent runs' window watch is not blind: it saw this one.
  wait "$E2E_WATCH_PID" 2>/dev/null
  e2e_check "the window watch sees a window run" [ -s "$E2E_SEEN" ]
}

# What a user may plant at a log file's name before an elevated run opens
# it. A -log file is never opened through a link, nor as a device, a folder
# or a second link of another file: 8, and the planted target untouched. The
# default log goes where no user can plant: links at the names it had in the
# temporary folder (the next 90 s of them) are never touched, and a link a
# user put at the log folder's name is left for a fresh folder beside it.
scenario_silent_log_links() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  local lab
  lab=$(e2e_unix 'C:\LumaLogLinks')
  rm -rf "$lab"
  mkdir -p "$lab/elsewhere"
  E2E_CLEANUP+=("rm -rf '$lab'")
  printf 'precious\n' >"$lab/victim.ini"

  local name planted
  # name | what is planted there (file link, dangling link, hard link, folder)
  local -a cases=(
    "linked.log|ln -s '$lab/victim.ini' '$lab/linked.log'"
    "dangling.log|ln -s '$lab/elsewhere/planted.dll' '$lab/dangling.log'"
    "hard.log|ln '$lab/victim.ini' '$lab/hard.log'"
    "folder.log|mkdir '$lab/folder.log'"
    "folder-link.log|ln -s '$lab/elsewhere' '$lab/folder-link.log'"
  )
  local entry
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    planted=${entry#*|}
    bash -c "$planted" || { e2e_log "FAIL: cannot plant $name"; return 1; }
    E2E_LOG=$E2E_ARTIFACTS/$name e2e_silent 8 "-log at a planted $name" "-log=C:\\LumaLogLinks\\$name"
    e2e_check "$name is named in the log" grep -aq "log file C:.LumaLogLinks.$name" "$E2E_ARTIFACTS/$name"
  done
  local device
  for device in 'NUL' '\\.\pipe\lumadeck-log' 'C:\LumaLogLinks\NUL'; do
    e2e_silent 8 "-log on the device $device" "-log=$device"
  done
  e2e_expect "the linked file is untouched" "$(cat "$lab/victim.ini")" precious
  e2e_check "nothing made through the dangling link" [ ! -e "$lab/elsewhere/planted.dll" ]
  e2e_check "nothing made in the linked folder" bash -c "[ -z \"\$(ls -A '$lab/elsewhere')\" ]"
  e2e_expect "nothing requested" "$(e2e_requests)" 0

  # The names the default log had, planted for the next 90 seconds; a run
  # refused at its folder check opens its default log all the same.
  local temp second
  temp="$(e2e_unix 'C:\users')/$(whoami)/Temp"
  local now
  now=$(date +%s)
  for second in $(seq 0 90); do
    ln -sf "$lab/victim.ini" "$temp/Lumadeck-install-$(date -d "@$((now + second))" +%Y%m%d-%H%M%S).log"
  done
  E2E_CLEANUP+=("find '$temp' -maxdepth 1 -name 'Lumadeck-install-*.log' -type l -delete")
  local logs
  logs="$(e2e_unix 'C:\ProgramData')/LumadeckInstallerLogs"
  e2e_protect "$logs"
  E2E_LOG=$E2E_ARTIFACTS/default.log e2e_silent 7 "a silent run with links at the old log names" '-dir=C:\'
  e2e_expect "the linked file is still untouched" "$(cat "$lab/victim.ini")" precious
  local default_log
  default_log=$(e2e_default_log)
  e2e_check "the default log is in the administrators' log folder" bash -c "[ '$(dirname "$default_log")' = '$logs' ]"
  e2e_check "it holds the run" grep -aq 'folder refused (drive root)' "$default_log"

  # A user was first at the log folder's name.
  rm -rf "$logs"
  ln -s "$lab/elsewhere" "$logs"
  # The folders made beside it are named with hex digits.
  E2E_CLEANUP+=("rm -rf '$logs'.[0-9A-F]*")
  E2E_LOG=$E2E_ARTIFACTS/planted-folder.log e2e_silent 7 "a silent run with a link at the log folder's name" '-dir=C:\'
  e2e_check "nothing written through the linked folder" bash -c "[ -z \"\$(ls -A '$lab/elsewhere')\" ]"
  default_log=$(e2e_default_log)
  e2e_check "the log went to a fresh folder beside it" bash -c "[[ '$(dirname "$default_log")' =~ ^'$logs'\.[0-9A-Fa-f]{32}\$ ]]"
  e2e_check "which holds the run" grep -aq 'folder refused (drive root)' "$default_log"
}

# The longest folder the check accepts holds an installation: what lands in
# it by name fits in 260 characters (the package and the part files are in
# the working folder). One character more is refused as too long.
scenario_silent_longest_folder() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  local name
  name=$(printf 'L%.0s' $(seq 1 243))
  e2e_protect "$(e2e_unix 'C:\')/$name"
  e2e_protect "$(e2e_unix 'C:\')/${name}M"
  E2E_LOG=$E2E_ARTIFACTS/longest.log e2e_silent 0 "the longest folder accepted (246 characters)" "-dir=C:\\$name"
  e2e_check "the product is in it" [ -f "$(e2e_unix 'C:\')/$name/Lumadeck.exe" ]
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" "C:\\$name"
  E2E_LOG=$E2E_ARTIFACTS/too-long.log e2e_silent 7 "one character more" "-dir=C:\\${name}M"
  e2e_check "refused as too long" grep -aq 'folder refused (too long)' "$E2E_ARTIFACTS/too-long.log"
}
