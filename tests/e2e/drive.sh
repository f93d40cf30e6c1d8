# Sourced: drives LumadeckInstaller.exe under Wine and X the way a user
# would (xdotool clicks at the controls' places, screenshots), for the demo
# and the end-to-end tests. Needs ROOT, BUILD_DIR, WINE_BIN, WINEPREFIX and a
# DISPLAY. Every process started here is remembered by its id and ended by
# e2e_cleanup.

E2E_PIDS=()
# The programs these functions run: a script that uses them builds these first.
E2E_TARGETS=(LumadeckInstaller endpoint logviewer sample_package window_probe)

# The screen's DPI the installer runs at (tests/dpi/at_dpi.sh sets the
# prefix's): every place below is a layout place at 96 DPI, scaled to it the
# way the toolkit scales the layout.
E2E_DPI=${E2E_DPI:-96}
e2e_px() { echo $((($1 * E2E_DPI + 48) / 96)); }

# Places inside the 600x400 main window (from the layout).
declare -A E2E_AT=(
  [defaultInstallBtn]="300 236" [customeBtn]="530 370" [treatyCb]="28 370"
  [treatyBtn]="100 370" [closebtn]="573 23" [backBtn]="42 26"
  [installDirEdit]="300 195" [createDSCb]="132 242" [createQSCb]="290 242"
  [customeInstallBtn]="300 323" [openProduceBtn]="300 317" [chDirBtn]="520 195"
)
# Places inside the boxes (layout:button).
declare -A E2E_BOX_AT=(
  [net:okBtn]="307 145" [net:cancelBtn]="221 145" [net:closebtn]="336 15"
  [exit:okBtn]="206 145" [exit:cancelBtn]="302 145"
  [installed:okBtn]="301 144" [installed:cancelBtn]="181 144" [installed:closebtn]="376 15"
  [msg:closebtn]="340 15"
)

e2e_log() { printf '[e2e] %s\n' "$*" >&2; }

# A click given again after looking at the screen anew (Wine under Xvfb now
# and then loses a click on a freshly shown window) is logged and noted in
# E2E_RETRY_LOG, which the test run counts.
e2e_note_retry() {
  e2e_log "click retry: $*"
  if [ -n "${E2E_RETRY_LOG:-}" ]; then
    printf '%s\t%s\n' "${E2E_SCENARIO:-?}" "$*" >>"$E2E_RETRY_LOG"
  fi
}

# e2e_start_endpoint <package folder> <log file> [endpoint options...]
# Sets E2E_PORT and E2E_ENDPOINT_PID.
e2e_start_endpoint() {
  local root=$1 log=$2
  shift 2
  : >"$log"
  "$WINE_BIN/wine" "$BUILD_DIR/endpoint/endpoint.exe" --root "$(winepath -w "$root" 2>/dev/null)" \
    --port 0 --bind 127.0.0.1 --time-limit "${E2E_ENDPOINT_SECONDS:-240}" "$@" \
    </dev/null >"$log" 2>&1 &
  E2E_ENDPOINT_PID=$!
  E2E_PIDS+=("$E2E_ENDPOINT_PID")
  local i
  for i in $(seq 1 150); do
    E2E_PORT=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$log" | head -n1)
    [ -n "$E2E_PORT" ] && return 0
    sleep 0.2
  done
  e2e_log "endpoint did not start: $(cat "$log")"
  return 1
}

# e2e_stage <folder> <download url> [extra ini lines...]: the installer
# (E2E_INSTALLER_EXE, the shipped one by default) and its settings file side
# by side; an extra line may set IsCheckNet.
e2e_stage() {
  local dir=$1 url=$2
  shift 2
  mkdir -p "$dir"
  cp "${E2E_INSTALLER_EXE:-$BUILD_DIR/app/LumadeckInstaller.exe}" "$dir/LumadeckInstaller.exe"
  {
    printf '[Install]\r\nDownloadUrl=%s\r\n' "$url"
    # The first copy of a key counts: no network check unless a line asks.
    printf '%s\n' "$@" | grep -q '^IsCheckNet=' || printf 'IsCheckNet=false\r\n'
    local line
    for line in "$@"; do printf '%s\r\n' "$line"; done
  } >"$dir/PelkoInstallerConfig.ini"
}

# e2e_run_installer <folder> [arguments...]: starts it; E2E_INSTALLER_PID.
# It runs under the log viewer, which writes the installer's diagnostic
# records to E2E_LOG (when set) and ends the installer with itself.
e2e_run_installer() {
  local dir=$1
  shift
  (cd "$dir" && exec "$WINE_BIN/wine" "$BUILD_DIR/tools/logviewer.exe" --timeout-ms 250000 \
    LumadeckInstaller.exe "$@" </dev/null >"${E2E_LOG:-/dev/null}" 2>&1) &
  E2E_INSTALLER_PID=$!
  E2E_PIDS+=("$E2E_INSTALLER_PID")
}

# e2e_wait_exit [seconds]: sets E2E_RC to the installer's exit code as
# Windows gives it (-1 for 255), "viewer failed (N)" when the log viewer
# failed itself (its codes 250-252, which the installer never returns), or
# "timeout" when it did not end in time.
# Not in a subshell: only this shell can wait for its child.
e2e_wait_exit() {
  local seconds=${1:-60} i
  E2E_RC=timeout
  for i in $(seq 1 $((seconds * 5))); do
    if ! kill -0 "$E2E_INSTALLER_PID" 2>/dev/null; then
      E2E_RC=0
      wait "$E2E_INSTALLER_PID" || E2E_RC=$?
      case $E2E_RC in
        255) E2E_RC=-1 ;;
        250 | 251 | 252) E2E_RC="viewer failed ($E2E_RC)" ;;
      esac
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# e2e_wait_window <title> [seconds]: sets E2E_WIN and E2E_WX/E2E_WY (its
# top-left corner on the screen).
e2e_wait_window() {
  local title=$1 seconds=${2:-30} i
  for i in $(seq 1 $((seconds * 5))); do
    if [ -n "${E2E_CLASS:-}" ]; then
      # One pattern per search: the ids that both searches find.
      E2E_WIN=$(grep -Fxf <(xdotool search --onlyvisible --classname "^${E2E_CLASS}\$" 2>/dev/null) \
        <(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null) | tail -n1)
    else
      E2E_WIN=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -n1)
    fi
    if [ -n "$E2E_WIN" ]; then
      # Mapped is not yet laid out: a click before the first paint finds no
      # control under it. Windows are created visible and then centred, so
      # the place is read once they have settled.
      sleep 1.5
      e2e_window_place
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# E2E_WX/E2E_WY: where E2E_WIN is now.
e2e_window_place() {
  eval "$(xdotool getwindowgeometry --shell "$E2E_WIN" 2>/dev/null | sed 's/^/E2E_/')"
  E2E_WX=$E2E_X
  E2E_WY=$E2E_Y
}

# e2e_window_gone <title> [seconds]
e2e_window_gone() {
  local title=$1 seconds=${2:-10} i
  for i in $(seq 1 $((seconds * 5))); do
    [ -z "$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}

# e2e_click <control> (main window) / e2e_box_click <layout> <control> (the
# box that e2e_wait_window found last; layout net, exit, installed or msg).
e2e_click() {
  local xy
  read -r -a xy <<<"${E2E_AT[$1]}"
  xdotool mousemove $((E2E_MAIN_X + $(e2e_px "${xy[0]}"))) $((E2E_MAIN_Y + $(e2e_px "${xy[1]}"))) click 1
  sleep 0.3
}
e2e_box_click() {
  local xy
  read -r -a xy <<<"${E2E_BOX_AT[$1:$2]}"
  e2e_window_place
  # Come from outside, rest on the button, then click.
  xdotool mousemove 100 100
  sleep 0.3
  xdotool mousemove $((E2E_WX + $(e2e_px "${xy[0]}"))) $((E2E_WY + $(e2e_px "${xy[1]}")))
  sleep 0.5
  xdotool click 1
  sleep 0.3
}
# e2e_box_gone [seconds]: the box that e2e_wait_window found last is no
# longer shown (another box may have taken its place).
e2e_box_gone() {
  local seconds=${1:-2} i
  for i in $(seq 1 $((seconds * 5))); do
    xdotool search --onlyvisible --name "^消息框\$" 2>/dev/null | grep -qx "$E2E_WIN" || return 0
    sleep 0.2
  done
  return 1
}

# e2e_box_answer <layout> <control>: clicks it until the box is gone (a box
# that has just been mapped can miss the first click); false if it stays.
e2e_box_answer() {
  local try
  for try in 1 2 3 4 5 6; do
    [ "$try" = 1 ] || e2e_note_retry "box $1:$2, try $try"
    e2e_box_click "$1" "$2"
    e2e_box_gone 2 && return 0
    xdotool mousemove 5 5
    sleep 0.5
  done
  return 1
}
e2e_key() { xdotool key --window "$1" "$2"; sleep 0.3; }

# e2e_main_window: waits for the main window and remembers its corner.
e2e_main_window() {
  E2E_CLASS=lumadeckinstaller.exe e2e_wait_window "Lumadeck AI" "${1:-30}" || return 1
  E2E_MAIN=$E2E_WIN
  E2E_MAIN_X=$E2E_WX
  E2E_MAIN_Y=$E2E_WY
}

# e2e_watch_window: asks the main window every 50 ms, from the moment it is
# shown until it is gone, whether it still handles messages; e2e_responsive
# then tells whether it answered every time within 2 s.
e2e_watch_window() {
  E2E_PROBE_OUT=$WORK/window-probe.txt
  "$WINE_BIN/wine" "$BUILD_DIR/tests/e2e/window_probe.exe" MainWnd 60 </dev/null >"$E2E_PROBE_OUT" 2>&1 &
  E2E_PROBE_PID=$!
  E2E_PIDS+=("$E2E_PROBE_PID")
}
e2e_responsive() {
  local status=0
  wait "$E2E_PROBE_PID" || status=$?
  e2e_log "window probe: $(tr -d '\r' <"$E2E_PROBE_OUT")"
  [ "$status" = 0 ]
}

e2e_shot() { import -window root "$1" 2>/dev/null; }

# The colour of one pixel of a screenshot, as "r,g,b".
e2e_pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1,\2,\3/p;s/.*rgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1,\2,\3/p' | head -n1
}
# e2e_hex <screenshot> <x> <y>: the pixel as #RRGGBB (e2e_pixel reads no
# value where ImageMagick names the colour, as it does the backdrop's grey).
e2e_hex() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1
}
# e2e_differs <colour> <colour>: both read and not the same.
e2e_differs() { [ -n "$1" ] && [ -n "$2" ] && [ "$1" != "$2" ]; }

e2e_is_blue() {
  local r g b
  IFS=, read -r r g b <<<"$1"
  [ -n "$b" ] && [ "$b" -gt 200 ] && [ "$r" -lt 120 ]
}
e2e_is_dark() {
  local r g b
  IFS=, read -r r g b <<<"$1"
  [ -n "$b" ] && [ "$r" -lt 140 ] && [ "$g" -lt 140 ] && [ "$b" -lt 160 ]
}

# e2e_page <screenshot>: which page of the main window it shows, from what
# only that page has at its place: 0 welcome (the install button), 1 custom
# (the install button lower down under the logo), 2 progress (the blue
# product icon in the middle of the ring, or no close button), 3 finished
# (the button lower down under the blue check mark); "?" otherwise.
e2e_page() {
  local shot=$1 x=$E2E_MAIN_X y=$E2E_MAIN_Y
  local close install low mark icon
  icon=$(e2e_pixel "$shot" $((x + $(e2e_px 280))) $((y + $(e2e_px 178))))
  if e2e_is_blue "$icon"; then
    echo 2
    return
  fi
  close=$(e2e_pixel "$shot" $((x + $(e2e_px 573))) $((y + $(e2e_px 23))))
  # Above the text of the welcome page's button, in the gap between the
  # custom page's rows.
  install=$(e2e_pixel "$shot" $((x + $(e2e_px 300))) $((y + $(e2e_px 222))))
  low=$(e2e_pixel "$shot" $((x + $(e2e_px 300))) $((y + $(e2e_px 330))))
  mark=$(e2e_pixel "$shot" $((x + $(e2e_px 300))) $((y + $(e2e_px 112))))
  if [ -z "$close" ]; then
    echo "?"
  elif ! e2e_is_dark "$close"; then
    echo 2
  elif e2e_is_blue "$install"; then
    echo 0
  elif e2e_is_blue "$low" && e2e_is_blue "$mark"; then
    echo 3
  elif e2e_is_blue "$low"; then
    echo 1
  else
    echo "?"
  fi
}

# e2e_wait_page <page> <screenshot> [seconds]: polls the screen.
e2e_wait_page() {
  local want=$1 shot=$2 seconds=${3:-30} i
  for i in $(seq 1 $((seconds * 4))); do
    e2e_shot "$shot"
    [ "$(e2e_page "$shot")" = "$want" ] && return 0
    sleep 0.25
  done
  e2e_log "page $want not shown (last seen: $(e2e_page "$shot"))"
  return 1
}

# e2e_reg <value>: a value of the product key, empty when missing.
e2e_reg() {
  "$WINE_BIN/wine" reg query 'HKCU\Software\PelkoSoft\Lumadeck' /v "$1" 2>/dev/null </dev/null |
    tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
e2e_reg_delete() {
  "$WINE_BIN/wine" reg delete 'HKCU\Software\PelkoSoft\Lumadeck' /f >/dev/null 2>&1 </dev/null || true
}

# Unix path of a Windows path in the prefix.
e2e_unix() { winepath -u "$1" 2>/dev/null; }

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${E2E_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  E2E_PIDS=()
}
