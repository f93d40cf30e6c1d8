# Sourced by run.sh: the default installation on a screen above 100 %. Run
# by tests/dpi/at_dpi.sh in a prefix at E2E_DPI (see e2e.cmake), not among
# the scenarios at 96 DPI. Every page and box is kept as a screenshot.

# e2e_scaled_size <what> <width> <height>: E2E_WIN is the layout's size at
# E2E_DPI, within 2 pixels.
e2e_scaled_size() {
  e2e_window_place
  local want_w want_h
  want_w=$(e2e_px "$2")
  want_h=$(e2e_px "$3")
  e2e_check "$1 is ${want_w}x${want_h} at $E2E_DPI DPI (is ${E2E_WIDTH}x${E2E_HEIGHT})" \
    bash -c "[ $((E2E_WIDTH - want_w)) -le 2 ] && [ $((want_w - E2E_WIDTH)) -le 2 ] &&
             [ $((E2E_HEIGHT - want_h)) -le 2 ] && [ $((want_h - E2E_HEIGHT)) -le 2 ]"
}

scenario_scaled_install() {
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL" "InstCmd=-scenario=slow"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer" -language=1
  e2e_main_window || return 1
  e2e_scaled_size "the main window" 600 400
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0-welcome.png" || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$E2E_ARTIFACTS/page1-custom.png" 10 || return 1
  e2e_click backBtn
  e2e_wait_page 0 "$WORK/back.png" 10 || return 1

  # The exit question, kept open with "否".
  e2e_click closebtn
  e2e_wait_window "消息框" 10 || { e2e_log "no exit question"; return 1; }
  e2e_scaled_size "the exit question" 360 180
  e2e_shot "$E2E_ARTIFACTS/box-exit.png"
  e2e_check "exit question answered" e2e_box_answer exit cancelBtn

  e2e_click defaultInstallBtn
  e2e_wait_page 2 "$E2E_ARTIFACTS/page2-progress.png" 60 || return 1
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3-finished.png" 60 || return 1
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after the finished page" "$E2E_RC" 0

  # Found again: the installed-version question, left by its close button.
  E2E_LOG=$E2E_ARTIFACTS/found.log e2e_run_installer "$WORK/installer"
  e2e_wait_window "消息框" 30 || { e2e_log "no existing-install question"; return 1; }
  e2e_scaled_size "the installed-version question" 400 180
  e2e_shot "$E2E_ARTIFACTS/box-installed.png"
  e2e_check "box answered" e2e_box_answer installed closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after closing the question" "$E2E_RC" 0
}
