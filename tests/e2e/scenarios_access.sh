# Sourced by run.sh: the installer as a keyboard and a screen reader meet it.
# The MSAA client (msaa_client.exe) reads the windows from its own process,
# as a reader does; keys go through X as a user's would.

# e2e_msaa <command> <class> [arg]: the client's lines.
e2e_msaa() {
  "$WINE_BIN/wine" "$BUILD_DIR/tests/e2e/msaa_client.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'
}
# The same lines without the places: depth role|name|value|states|action.
e2e_msaa_brief() {
  e2e_msaa "$@" | awk -F'|' 'BEGIN { OFS = "|" } NF >= 6 { print $1, $2, $3, $4, $6; next } { print }'
}
# The name of the object the window's focus is on.
e2e_focus_name() { e2e_msaa focus "$1" | sed -n 's/^0 [a-z]*|\([^|]*\)|.*/\1/p'; }

# e2e_tab_walk <class> <key> <name>...: presses <key> once per name and
# checks that the focus lands on each in turn.
e2e_tab_walk() {
  local class=$1 key=$2 name got=()
  shift 2
  for name in "$@"; do
    xdotool key "$key"
    sleep 0.3
    got+=("$(e2e_focus_name "$class")")
  done
  e2e_expect "$key through $class" "${got[*]}" "$*"
}

# The line of the first object named $2 in the tree $1.
e2e_line_of() { grep -F "|$2|" <<<"$1" | head -n1; }

E2E_WELCOME_TREE='0 client|Lumadeck AI||focused+focusable|
1 page|||invisible|
2 pushbutton|返回||invisible|按下
1 pushbutton|最小化||focusable|按下
1 pushbutton|关闭||focusable|按下
1 page||||
2 pushbutton|立即安装||focusable|按下
2 text|请先同意协议||invisible+readonly|
2 checkbox|已同意||focusable+checked|取消选中
2 link|《用户许可协议》||focusable+linked|跳转
2 pushbutton|自定义安装||focusable|按下
1 page|||invisible|
2 text|安装路径：||invisible+readonly|
2 edit|安装路径：|C:\Program Files\Lumadeck|invisible|
2 pushbutton|浏览||invisible|按下
2 text|其他选项：||invisible+readonly|
2 checkbox|创建桌面快捷方式||checked+invisible|取消选中
2 checkbox|添加到快速启动栏||checked+invisible|取消选中
2 pushbutton|立即安装||invisible|按下
1 page|||invisible|
2 text|正在安装中:0%，请稍候...||invisible+readonly|
2 progressbar|安装进度|0%|invisible+readonly|
1 page|||invisible|
2 text|安装完成||invisible+readonly|
2 pushbutton|立即体验||invisible|按下'

# Every page and the exit question through MSAA and the keyboard, then an
# installation started by accDoDefaultAction.
scenario_msaa_pages() {
  # A download of a few seconds leaves the progress page up to be read.
  e2e_serve --rate 300000 || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=slow"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1

  local tree
  tree=$(e2e_msaa_brief tree MainWnd)
  printf '%s\n' "$tree" >"$E2E_ARTIFACTS/tree-page0.txt"
  e2e_expect "the welcome page's tree" "$tree" "$E2E_WELCOME_TREE"
  # Places are the window's, in screen coordinates.
  e2e_expect "the install button's place" \
    "$(e2e_msaa tree MainWnd | grep -F '|立即安装|' | head -n1 | cut -d'|' -f5)" \
    "$((E2E_MAIN_X + 200)),$((E2E_MAIN_Y + 213)),200,46"

  # Tab and Shift+Tab walk the visible controls in reading order, wrapping.
  e2e_tab_walk MainWnd Tab 最小化 关闭 立即安装 已同意 《用户许可协议》 自定义安装 最小化
  e2e_tab_walk MainWnd shift+Tab 自定义安装 《用户许可协议》 已同意
  # The focus shows on the page: a ring round the consent box.
  e2e_shot "$E2E_ARTIFACTS/focus-consent.png"
  e2e_check "the focus ring shows" e2e_is_dark "$(e2e_pixel "$E2E_ARTIFACTS/focus-consent.png" $((E2E_MAIN_X + 21)) $((E2E_MAIN_Y + 370)))"
  # Space toggles consent, which the custom button follows.
  xdotool key space
  sleep 0.3
  tree=$(e2e_msaa_brief tree MainWnd)
  e2e_expect "consent unchecked by Space" "$(e2e_line_of "$tree" 已同意)" "2 checkbox|已同意||focused+focusable|选中"
  e2e_expect "custom button unavailable without consent" "$(e2e_line_of "$tree" 自定义安装)" "2 pushbutton|自定义安装||unavailable|按下"
  e2e_tab_walk MainWnd Tab 《用户许可协议》 最小化
  e2e_tab_walk MainWnd shift+Tab 《用户许可协议》 已同意
  xdotool key space
  sleep 0.3
  e2e_expect "consent checked again" "$(e2e_line_of "$(e2e_msaa_brief tree MainWnd)" 已同意)" "2 checkbox|已同意||focused+focusable+checked|取消选中"

  # Enter on the custom button: the custom page, the focus on its install
  # button; the edit field takes its turn.
  e2e_tab_walk MainWnd Tab 《用户许可协议》 自定义安装
  xdotool key Return
  e2e_wait_page 1 "$E2E_ARTIFACTS/page1.png" 10 || return 1
  e2e_expect "focus on the custom install button" "$(e2e_focus_name MainWnd)" 立即安装
  e2e_tab_walk MainWnd Tab 返回 最小化 关闭 安装路径： 浏览 创建桌面快捷方式 添加到快速启动栏 立即安装 返回
  e2e_tab_walk MainWnd shift+Tab 立即安装 添加到快速启动栏 创建桌面快捷方式 浏览 安装路径：
  e2e_shot "$E2E_ARTIFACTS/focus-edit.png"
  e2e_check "the edit field's focus ring shows" e2e_is_dark "$(e2e_pixel "$E2E_ARTIFACTS/focus-edit.png" $((E2E_MAIN_X + 129)) $((E2E_MAIN_Y + 195)))"
  tree=$(e2e_msaa_brief tree MainWnd)
  printf '%s\n' "$tree" >"$E2E_ARTIFACTS/tree-page1.txt"
  e2e_expect "the edit field, named by its label" "$(grep -F '2 edit|' <<<"$tree")" \
    "2 edit|安装路径：|C:\\Program Files\\Lumadeck|focused+focusable|"
  e2e_tab_walk MainWnd Tab 浏览 创建桌面快捷方式 添加到快速启动栏
  xdotool key space
  sleep 0.3
  e2e_expect "Space toggles a shortcut box" "$(e2e_line_of "$(e2e_msaa_brief tree MainWnd)" 添加到快速启动栏)" \
    "2 checkbox|添加到快速启动栏||focused+focusable|选中"
  xdotool key space
  e2e_tab_walk MainWnd shift+Tab 创建桌面快捷方式 浏览 安装路径： 关闭 最小化 返回
  xdotool key Return
  e2e_wait_page 0 "$WORK/back.png" 10 || return 1

  # The exit question: opened on "是" with its ring, as the system's boxes
  # open on their default button; its tree, its Tab order, Escape
  # swallowed, and the focus back on the close button once it is answered
  # from the keyboard.
  e2e_tab_walk MainWnd Tab 最小化 关闭
  xdotool key Return
  e2e_wait_window "消息框" 10 || return 1
  sleep 0.3
  e2e_expect "the exit question opens on 是" "$(e2e_focus_name ExitTipWnd)" 是
  e2e_window_place
  e2e_shot "$E2E_ARTIFACTS/focus-exit-yes.png"
  e2e_check "the ring round 是" e2e_is_dark "$(e2e_pixel "$E2E_ARTIFACTS/focus-exit-yes.png" $((E2E_WX + 206)) $((E2E_WY + 130)))"
  tree=$(e2e_msaa_brief tree ExitTipWnd)
  printf '%s\n' "$tree" >"$E2E_ARTIFACTS/tree-exit.txt"
  e2e_expect "the exit question's tree" "$tree" '0 dialog|消息框||focusable|
1 text|温馨提示||readonly|
1 pushbutton|关闭||focusable|按下
1 text|您确定要退出安装吗？||readonly|
1 pushbutton|是||focused+focusable|按下
1 pushbutton|否||focusable|按下'
  e2e_tab_walk ExitTipWnd Tab 否 关闭 是 否
  e2e_shot "$E2E_ARTIFACTS/focus-exit-no.png"
  xdotool key Escape
  sleep 0.3
  e2e_check "Escape leaves the question open" bash -c "xdotool search --onlyvisible --name '^消息框\$' | grep -q ."
  # A reader holding the box's object after it is gone is told so.
  e2e_msaa hold ExitTipWnd 15000 >"$WORK/hold.txt" &
  local holder=$!
  E2E_PIDS+=("$holder")
  sleep 2
  xdotool key space
  e2e_window_gone "消息框" 5 || e2e_log "the exit question stayed"
  wait "$holder"
  e2e_expect "the held object after the box" "$(tail -n1 "$WORK/hold.txt")" "after 0x80004005"
  sleep 0.5
  e2e_expect "focus back on the close button" "$(e2e_focus_name MainWnd)" 关闭

  # accDoDefaultAction presses the install button; the progress page
  # announces its value and its text as they change.
  e2e_msaa events MainWnd 8000 >"$WORK/events.txt" &
  local listener=$!
  E2E_PIDS+=("$listener")
  sleep 1.5
  e2e_expect "install pressed through MSAA" "$(e2e_msaa press MainWnd 立即安装)" pressed
  e2e_wait_page 2 "$E2E_ARTIFACTS/page2.png" 30 || return 1
  tree=$(e2e_msaa_brief tree MainWnd)
  printf '%s\n' "$tree" >"$E2E_ARTIFACTS/tree-page2.txt"
  e2e_check "the progress bar, shown" grep -Eq '^2 progressbar\|安装进度\|[0-9]+%\|readonly\|$' <<<"$tree"
  e2e_check "the title buttons, hidden" grep -Fxq '1 pushbutton|关闭||invisible|按下' <<<"$tree"
  wait "$listener"
  cp "$WORK/events.txt" "$E2E_ARTIFACTS/events.txt"
  e2e_check "the bar's value change is announced" grep -q '^event value progressbar|安装进度|[0-9]*%|' "$WORK/events.txt"
  e2e_check "the progress text's change is announced" grep -q '^event name text|正在安装中:[0-9]*%' "$WORK/events.txt"
  e2e_check "the pages' change is announced" grep -q '^event state page|' "$WORK/events.txt"

  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  tree=$(e2e_msaa_brief tree MainWnd)
  printf '%s\n' "$tree" >"$E2E_ARTIFACTS/tree-page3.txt"
  e2e_check "the finished page" grep -Fxq '2 text|安装完成||readonly|' <<<"$tree"
  e2e_check "its button" grep -Fxq '2 pushbutton|立即体验||focusable|按下' <<<"$tree"
  e2e_expect "close pressed through MSAA" "$(e2e_msaa press MainWnd 关闭)" pressed
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# The default installation with the keyboard alone.
scenario_keyboard_install() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  # A reader hears where the focus goes.
  e2e_msaa events MainWnd 3500 >"$WORK/events.txt" &
  local listener=$!
  E2E_PIDS+=("$listener")
  sleep 1.5
  xdotool key Tab Tab Tab
  wait "$listener"
  cp "$WORK/events.txt" "$E2E_ARTIFACTS/events.txt"
  # Out-of-context events arrive late: the client reads each object as it
  # is by then, and Wine does not keep their order.
  e2e_expect "focus events" "$(sed -n 's/^event focus pushbutton|\([^|]*\)|.*/\1/p' "$WORK/events.txt" | sort | tr '\n' ' ')" \
    "$(printf '%s\n' 最小化 关闭 立即安装 | sort | tr '\n' ' ')"
  e2e_shot "$E2E_ARTIFACTS/focus-install.png"
  e2e_check "the install button shows the focus" e2e_is_dark "$(e2e_pixel "$E2E_ARTIFACTS/focus-install.png" $((E2E_MAIN_X + 200)) $((E2E_MAIN_Y + 236)))"
  xdotool key Return
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  # Minimise, close, the page's button; back to close, which leaves (the
  # button would open the product).
  xdotool key Tab Tab Tab
  sleep 0.3
  e2e_shot "$E2E_ARTIFACTS/focus-open.png"
  e2e_check "the finished page's button shows the focus" e2e_is_dark "$(e2e_pixel "$E2E_ARTIFACTS/focus-open.png" $((E2E_MAIN_X + 200)) $((E2E_MAIN_Y + 317)))"
  xdotool key shift+Tab Return
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}

# The language list, where a skin shows one: a list named by its label,
# valued by its choice, with its items; choosing an item through MSAA.
scenario_msaa_language_list() {
  e2e_serve || return 1
  e2e_lang_start msaa -language=1 || return 1
  local tree label
  tree=$(e2e_msaa_brief tree MainWnd)
  printf '%s\n' "$tree" >"$E2E_ARTIFACTS/tree.txt"
  # The welcome page's text before the list names it.
  label=$(sed -n 's/^2 text|\([^|]*\)|.*/\1/p' <<<"$tree" | head -n1)
  e2e_check "the label has a text" [ -n "$label" ]
  e2e_expect "the list" "$(grep '^2 combobox' <<<"$tree")" "2 combobox|$label|zh-CN|focusable|"
  e2e_expect "its items" "$(grep -c '^3 listitem|' <<<"$tree")" 14
  e2e_expect "the chosen item" "$(grep -F '3 listitem|zh-CN|' <<<"$tree")" "3 listitem|zh-CN||selected|选择"
  e2e_expect "another item" "$(grep -F '3 listitem|ko-KR|' <<<"$tree")" "3 listitem|ko-KR|||选择"
  e2e_expect "ko-KR chosen through MSAA" "$(e2e_msaa press MainWnd ko-KR)" pressed
  sleep 0.5
  tree=$(e2e_msaa_brief tree MainWnd)
  # The label follows the language, and the list's name with it.
  e2e_check "the list shows ko-KR" grep -q '^2 combobox|[^|]*|ko-KR|focusable|$' <<<"$tree"
  e2e_expect "the item is chosen" "$(grep -F '3 listitem|ko-KR|' <<<"$tree")" "3 listitem|ko-KR||selected|选择"
  e2e_lang_leave msaa
}

# A box about the custom folder, answered from the keyboard, gives the focus
# back to the install button that asked (disabled while the box was open).
scenario_focus_after_box() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  xdotool key Tab Tab Tab Tab Tab Tab Return
  e2e_wait_page 1 "$E2E_ARTIFACTS/page1.png" 10 || return 1
  e2e_tab_walk MainWnd shift+Tab 添加到快速启动栏 创建桌面快捷方式 浏览 安装路径：
  # A relative folder is refused.
  xdotool key End shift+Home BackSpace
  xdotool type relative
  e2e_tab_walk MainWnd Tab 浏览 创建桌面快捷方式 添加到快速启动栏 立即安装
  xdotool key Return
  e2e_wait_window "消息框" 10 || return 1
  e2e_check "the box says why" grep -Fxq '1 text|无效路径||readonly|' <<<"$(e2e_msaa_brief tree MessageBox2Wnd)"
  # Its only button has the focus from the start: Enter closes it.
  e2e_expect "the box opens on its button" "$(e2e_focus_name MessageBox2Wnd)" 关闭
  xdotool key Return
  e2e_window_gone "消息框" 5 || return 1
  sleep 0.5
  e2e_expect "the focus back on the install button" "$(e2e_focus_name MainWnd)" 立即安装
  e2e_shot "$E2E_ARTIFACTS/after-box.png"
  e2e_check "its ring shows" e2e_is_dark "$(e2e_pixel "$E2E_ARTIFACTS/after-box.png" $((E2E_MAIN_X + 200)) $((E2E_MAIN_Y + 323)))"
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
}

# Readers that hold every object of the window and are in the middle of a
# call when the installer leaves (after the folder dialog, as a user who
# chose a folder first): the process ends at once all the same, and the
# readers' calls fail instead of hanging.
scenario_exit_while_read() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$E2E_ARTIFACTS/page1.png" 10 || return 1
  e2e_click chDirBtn
  e2e_wait_window "$E2E_FOLDER_TITLE" 15 || { e2e_log "no folder dialog"; return 1; }
  e2e_check "dialog cancelled" e2e_folder_dialog_close cancelBtn
  e2e_main_window || return 1
  local readers=() i
  for i in 1 2 3; do
    e2e_msaa hammer MainWnd 3000 >"$WORK/hammer$i.txt" &
    readers+=($!)
    E2E_PIDS+=($!)
  done
  sleep 3
  # Alt+F4 closes the custom page without a question.
  xdotool key alt+F4
  e2e_wait_exit 15
  e2e_expect "the installer ended while read" "$E2E_RC" 0
  for i in 1 2 3; do
    wait "${readers[$((i - 1))]}"
    cp "$WORK/hammer$i.txt" "$E2E_ARTIFACTS/"
    e2e_check "reader $i read the window and went on after it" \
      grep -Eq '^calls [1-9][0-9]* [1-9][0-9]*$' "$WORK/hammer$i.txt"
  done
  e2e_check "the log's last line" grep -q 'installer done' "$E2E_ARTIFACTS/install.log"
}
