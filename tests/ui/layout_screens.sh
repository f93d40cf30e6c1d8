#!/bin/sh
# layout_screens.sh <layoutviewer.exe> <wine-run> <output folder>
#
# Shows every layout of the embedded skin (the main window on each of its four
# pages) in the layout viewer on the test display, saves a screenshot of each
# window as <output folder>/<name>.png and checks what a screenshot can show:
# the window's size, flat colours where the layout paints them, text drawn
# where the layout puts it, the control rectangles the embedded skin gives,
# and, on the progress page, an animation that keeps moving.
set -u
viewer=$1
winerun=$2
out=$3
mkdir -p "$out"
status=0

fail() {
  echo "FAIL $*"
  status=1
}

# pixel <image> <x> <y>: the colour as RRGGBB.
pixel() {
  convert "$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null | cut -c1-6
}

# has_ink <image> <x> <y> <w> <h>: the area holds dark (text) pixels.
has_ink() {
  v=$(convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format "%[fx:minima]" info:)
  awk -v v="$v" 'BEGIN { exit !(v < 0.7) }'
}

# show <name> <layout> <page> <width> <height>: runs the viewer and leaves
# $out/<name>.png, the window's own pixels, and $out/<name>.txt, the dump.
show() {
  name=$1
  rm -f "$out/$name.txt" "$out/$name.png"
  "$winerun" "$viewer" "$2" --page "$3" --dump "Z:$out/$name.txt" --exit-after 6000 \
    >/dev/null 2>&1 &
  pid=$!
  i=0
  while [ ! -s "$out/$name.txt" ] && [ $i -lt 200 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  sleep 0.5
  if [ ! -s "$out/$name.txt" ]; then
    fail "$name: the viewer did not show the window"
    wait $pid
    return 1
  fi
  rect=$(sed -n 's/^#window\t//p' "$out/$name.txt")
  left=${rect%%,*}; rest=${rect#*,}; top=${rest%%,*}; rest=${rest#*,}
  right=${rest%%,*}; bottom=${rest#*,}
  w=$((right - left))
  h=$((bottom - top))
  [ "$w" -eq "$4" ] && [ "$h" -eq "$5" ] || fail "$name: window is ${w}x$h, not $4x$5"
  # Only the window itself: the shadow around it is not part of the picture.
  import -window root -crop "${w}x$h+$left+$top" +repage "$out/$name.png"
  if [ "$3" = 2 ]; then
    # A frame lasts 24 ms, but a loaded machine may hold the viewer back for
    # longer: the animation has two seconds to show another frame.
    i=0
    while [ $i -lt 20 ]; do
      sleep 0.1
      import -window root -crop "${w}x$h+$left+$top" +repage "$out/$name-later.png"
      moved=$(compare -metric AE -crop 160x160+220+98 "$out/$name.png" \
                "$out/$name-later.png" null: 2>&1 | cut -d' ' -f1)
      [ "${moved:-0}" -gt 0 ] 2>/dev/null && break
      i=$((i + 1))
    done
  fi
  if [ -n "${interact:-}" ]; then
    "$interact" "$name" "$left" "$top" "$w" "$h"
  fi
  wait $pid
}

# expect_colour <name> <x> <y> <RRGGBB>
expect_colour() {
  c=$(pixel "$out/$1.png" "$2" "$3")
  [ "$c" = "$4" ] || fail "$1: pixel $2,$3 is $c, not $4"
}

# expect_text <name> <x> <y> <w> <h>
expect_text() {
  has_ink "$out/$1.png" "$2" "$3" "$4" "$5" || fail "$1: no text drawn in $4x$5+$2+$3"
}

# expect_rect <name> <control> <l,t,r,b>
expect_rect() {
  grep -q "^$2	[A-Za-z]*	$3\$" "$out/$1.txt" || fail "$1: $2 is not at $3"
}

# differs <a.png> <b.png> <crop>: the two pictures differ inside the crop.
differs() {
  n=$(compare -metric AE -crop "$3" "$1" "$2" null: 2>&1 | cut -d' ' -f1)
  [ "${n:-0}" -gt 0 ] 2>/dev/null
}

# The mouse on the welcome page: the install button turns hot under the
# pointer, and a click on the consent box clears it.
welcome_mouse() {
  xdotool mousemove $(($2 + 300)) $(($3 + 236))
  sleep 0.5
  import -window root -crop "$4x$5+$2+$3" +repage "$out/$1-hot.png"
  xdotool mousemove $(($2 + 28)) $(($3 + 370)) click 1
  sleep 0.5
  import -window root -crop "$4x$5+$2+$3" +repage "$out/$1-unchecked.png"
  xdotool mousemove 0 0
}

interact=welcome_mouse
if show main-welcome MainWnd.xml 0 600 400; then
  differs "$out/main-welcome.png" "$out/main-welcome-hot.png" 200x46+200+213 ||
    fail "main-welcome: the install button did not turn hot under the mouse"
  differs "$out/main-welcome.png" "$out/main-welcome-unchecked.png" 15x14+21+363 ||
    fail "main-welcome: a click did not change the consent box"
  differs "$out/main-welcome-hot.png" "$out/main-welcome-unchecked.png" 200x46+200+213 ||
    fail "main-welcome: the install button stayed hot after the mouse left"
  expect_rect main-welcome defaultInstallBtn 200,213,400,259
  expect_rect main-welcome treatyCb 21,361,95,379
  expect_text main-welcome 40 361 49 18      # 已同意
  expect_text main-welcome 99 361 112 18     # 《用户许可协议》
  expect_text main-welcome 270 223 60 26     # the install button's text
fi
interact=
if show main-custom MainWnd.xml 1 600 400; then
  expect_rect main-custom installDirEdit 129,177,469,213
  expect_rect main-custom backBtn 10,11,74,41
  expect_text main-custom 53 180 70 30       # 安装路径：
  expect_text main-custom 140 185 200 20     # the path in the native edit field
  expect_text main-custom 150 233 110 18     # 创建桌面快捷方式
fi
if show main-progress MainWnd.xml 2 600 400; then
  expect_rect main-progress progressAnLb 220,98,380,258
  expect_rect main-progress installPrg 40,344,560,352
  expect_text main-progress 140 300 320 24   # 正在安装中:35%，请稍候...
  # The bar's fill covers the done 35 % only.
  [ "$(pixel "$out/main-progress.png" 100 348)" != "$(pixel "$out/main-progress.png" 400 348)" ] ||
    fail "main-progress: the bar shows no fill"
  moved=$(compare -metric AE -crop 160x160+220+98 "$out/main-progress.png" \
            "$out/main-progress-later.png" null: 2>&1 | cut -d' ' -f1)
  [ "${moved:-0}" -gt 0 ] 2>/dev/null || fail "main-progress: the animation did not move"
fi
if show main-finished MainWnd.xml 3 600 400; then
  expect_rect main-finished openProduceBtn 200,294,400,340
  expect_text main-finished 236 200 128 42   # 安装完成
fi
# The caption drags the window; the close button inside it does not.
caption_drag() {
  xdotool mousemove $(($2 + 250)) $(($3 + 15)) mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $(($2 + 250 + step * 10)) $(($3 + 15 + step * 5))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.3
}

interact=caption_drag
if show messagebox1 MessageBox1Wnd.xml 0 360 180; then
  final=$(sed -n 's/^#final\t//p' "$out/messagebox1.txt")
  [ "$final" = "$((left + 60)),$((top + 30)),$((left + 420)),$((top + 210))" ] ||
    fail "messagebox1: dragging the caption by 60,30 left the window at $final"
  expect_colour messagebox1 250 15 F5FAFE
  expect_colour messagebox1 20 100 FFFFFF
  expect_text messagebox1 10 0 100 30        # CAPTION
  expect_text messagebox1 150 90 60 30       # TEXT
fi
interact=
if show messagebox2 MessageBox2Wnd.xml 0 360 180; then
  expect_colour messagebox2 250 15 F5FAFE
  expect_text messagebox2 150 90 60 30
fi
# The keyboard in a tip: Tab twice brings the focus frame to "cancelBtn"
# (after "closebtn"), and Escape leaves the window open.
tip_keys() {
  xdotool mousemove $(($2 + 150)) $(($3 + 110)) click 1
  sleep 0.3
  xdotool key Tab key Tab
  sleep 0.5
  import -window root -crop "$4x$5+$2+$3" +repage "$out/$1-focus.png"
  xdotool key Escape
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "$1: Escape closed the window"
}

interact=tip_keys
if show networktip NetworkTipWnd.xml 0 360 180; then
  differs "$out/networktip.png" "$out/networktip-focus.png" 76x32+183+130 ||
    fail "networktip: Tab did not bring the focus frame to the cancel button"
  differs "$out/networktip.png" "$out/networktip-focus.png" 76x32+269+130 &&
    fail "networktip: the OK button changed although it has no focus"
  expect_colour networktip 250 15 F5F5F5
  expect_colour networktip 272 133 1675FE    # filled button
  expect_colour networktip 186 133 FFFFFF    # outlined button, inside
  expect_text networktip 94 60 234 40        # the tip's two lines
  expect_text networktip 283 134 50 26       # 重新安装
fi
interact=
if show exittip ExitTipWnd.xml 0 360 180; then
  expect_colour exittip 250 20 F3F5F9
  expect_colour exittip 267 133 1675FE
  expect_text exittip 94 70 160 40           # 您确定要退出安装吗？
fi
if show installedtip InstalledPathTipWnd.xml 0 400 180; then
  expect_colour installedtip 250 15 F5F5F5
  expect_colour installedtip 249 131 1675FE
  expect_text installedtip 95 60 234 40
fi
[ $status -eq 0 ] && echo "all layouts shown as expected; screenshots in $out"
exit $status
