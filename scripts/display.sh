# Sourced: a virtual X display for the Wine programs of one run.
# start_display starts Xvfb with a compositor (unless a DISPLAY is already
# usable) and a persistent Wine server that belongs to that display;
# stop_display ends them.
# Wine's server must start with DISPLAY set, or its windows get no driver.

start_display() {
  "$WINE_BIN/wineserver" -k 2>/dev/null || true
  "$WINE_BIN/wineserver" -w 2>/dev/null || true
  LUMADECK_XVFB_PID=
  LUMADECK_COMPOSITOR_PID=
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    local fifo
    fifo=$(mktemp -u /tmp/lumadeck-xvfb.XXXXXX)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    LUMADECK_XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
    # Windows here are layered: only a compositor blends their shadows as
    # Windows does; without one every shadow shows as a near-black frame.
    xcompmgr >/dev/null 2>&1 &
    LUMADECK_COMPOSITOR_PID=$!
  fi
  "$WINE_BIN/wineserver" -p
  # The first program of a server starts Wine's own services (explorer,
  # services, plugplay), which live on and keep the file descriptors they
  # inherited: start them here, on /dev/null, and not under a test whose
  # output pipe CTest would then wait on for ever.
  "$WINE_BIN/wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

stop_display() {
  "$WINE_BIN/wineserver" -k 2>/dev/null || true
  if [ -n "${LUMADECK_COMPOSITOR_PID:-}" ]; then
    kill "$LUMADECK_COMPOSITOR_PID" 2>/dev/null || true
    wait "$LUMADECK_COMPOSITOR_PID" 2>/dev/null || true
  fi
  if [ -n "${LUMADECK_XVFB_PID:-}" ]; then
    kill "$LUMADECK_XVFB_PID" 2>/dev/null || true
    wait "$LUMADECK_XVFB_PID" 2>/dev/null || true
  fi
}
