#!/bin/sh
# shadow_screen_test.sh <wine-run> <shadow_probe.exe>
# The shadow as the display shows it. Wine gives a per-pixel-alpha layered
# window an ARGB visual and cuts away its fully transparent pixels, but only
# a compositing manager blends the rest; without one the soft edge would show
# as a dark frame. So a compositor runs for the test (xcompmgr; one already
# running is used as it is) and the screen must show the blended shadow,
# pixel for pixel as the bitmap and the blend give it.
set -u
wine_run=$1 probe=$2
[ -n "${DISPLAY:-}" ] || { echo "no display: skipped"; exit 77; }
# The set-up installs every tool used here: a missing one is a fault.
for tool in import xcompmgr xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup"; exit 1; }
done
shot=$(mktemp /tmp/lumadeck-shadow.XXXXXX.png)
compositor=
cleanup() {
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null
  rm -f "$shot" "$log"
}
trap cleanup EXIT
xcompmgr 2>/dev/null &
compositor=$!
sleep 0.5
# It leaves at once when another compositor owns the screen.
kill -0 "$compositor" 2>/dev/null || compositor=

log=$(mktemp /tmp/lumadeck-shadow.XXXXXX.txt)
"$wine_run" "$probe" 9 >"$log" 2>/dev/null &
shown=$!
sleep 5
import -window root "$shot"
# Clicks on the shadow band fall through to the backdrop below it. The
# window first: a click on the backdrop raises it over the window.
if command -v xdotool >/dev/null; then
  xdotool mousemove 200 160 click 1 sleep 0.3 mousemove 302 140 click 1 sleep 0.3 \
    mousemove 97 140 click 1
fi
wait "$shown"

pixel() { convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:; }
failed=0
# expect <x> <y> <r> <g> <b> <what>: within 2 of the expected channel values.
expect() {
  got=$(pixel "$1" "$2")
  set -- "$@" $got
  ok=1
  for i in 0 1 2; do
    eval "want=\${$((3 + i))} have=\${$((7 + i))}"
    d=$((want - have)); [ $d -lt 0 ] && d=$((-d))
    [ $d -le 2 ] || ok=0
  done
  if [ $ok = 1 ]; then echo "ok   $6: $7 $8 $9"; else echo "FAIL $6: want $3 $4 $5, got $7 $8 $9"; failed=1; fi
}
# Backdrop (192,208,224); black shadow, darkness 150: over the backdrop a
# shadow pixel of alpha f gives channel * (255 - f) / 255.
expect 400 300 192 208 224 "backdrop, far from the window"
expect 200 160 255 255 255 "window, where the shadow is cut out"
expect 97 140 162 175 189 "3 px left of the window (alpha 40)"
expect 302 140 141 153 164 "3 px right of the window (alpha 68)"
expect 200 222 141 153 164 "3 px below the window (alpha 68)"
if command -v xdotool >/dev/null; then
  for want in "click 302 140 backdrop" "click 97 140 backdrop" "click 200 160 window" \
              "focus-on-shadow 0"; do
    if tr -d '\r' <"$log" | grep -qx "$want"; then echo "ok   $want"; else echo "FAIL $want"; failed=1; fi
  done
fi
exit $failed
