# Sourced by run.sh: a settings file that pins the package's signer
# (PackageSigners), with the sample package signed at build time by the
# throw-away publisher key and by a stranger's, whose signature Wine finds
# just as valid.

E2E_SIGNING=$BUILD_DIR/signing

# e2e_serve_signed <publisher|stranger>: serves the sample package signed by
# that key (its digest in the URL, as always); 77 when the build made none.
e2e_serve_signed() {
  local package=$BUILD_DIR/tools/samples/sample_package_$1.exe
  [ -f "$package" ] || { e2e_log "no signed sample package (openssl or osslsigncode missing): skipped"; return 77; }
  E2E_PACKAGE=$package e2e_serve
}
e2e_publisher_pin() { tr -d '\r\n' <"$E2E_SIGNING/publisher_pin.txt"; }
e2e_file_downloads() { grep -c $'^REQ\tGET\t/files' "$WORK/requests.txt" 2>/dev/null; }
# No package or part file left in the working folder (under ProgramData).
e2e_no_package_left() {
  ! ls "$(e2e_unix 'C:\ProgramData')/LumadeckInstaller"/__Package_Lumadeck* >/dev/null 2>&1
}

# The stranger's package is refused although its signature and its digest
# are right: exit code 5 after the one retry, nothing left, with each
# downloader; the publisher's is installed.
scenario_silent_pinned_signer() {
  e2e_serve_signed stranger || return $?
  local pin
  pin=$(e2e_publisher_pin)
  e2e_stage "$WORK/installer" "$E2E_URL" "PackageSigners=$pin"
  local log=$E2E_ARTIFACTS/stranger.log
  E2E_LOG=$log e2e_silent 5 "package signed by a stranger"
  e2e_expect "the refused package was fetched twice (the one retry)" "$(e2e_file_downloads)" 2
  e2e_check "the log names the signer found" grep -aq 'package signer refused: Lumadeck test stranger (valid signature, key ' "$log"
  e2e_check "the log names the pins expected" grep -aqF "pins expected: $pin" "$log"
  e2e_expect "no record after the refusal" "$(e2e_reg InstallPath)" ""
  e2e_check "nothing left in the install folder" [ ! -e "$PROGRAM_FILES_DIR" ]
  e2e_check "no package left in the working folder" e2e_no_package_left
  e2e_check "the package never ran" bash -c "! grep -aq 'IST_CODE_START' '$log'"
  # The WinHTTP and the multi-part downloaders take the same verdict.
  local type
  for type in 2 3; do
    e2e_stage "$WORK/installer" "$E2E_URL" "PackageSigners=$pin" "DownloadType=$type"
    log=$E2E_ARTIFACTS/stranger-type$type.log
    E2E_LOG=$log e2e_silent 5 "DownloadType=$type, package signed by a stranger"
    e2e_check "DownloadType=$type: the signer was refused" grep -aq 'package signer refused: Lumadeck test stranger' "$log"
  done
  e2e_check "nothing left after the other downloaders" [ ! -e "$PROGRAM_FILES_DIR" ]
  e2e_check "no package left by the other downloaders" e2e_no_package_left

  kill "$E2E_ENDPOINT_PID" 2>/dev/null
  wait "$E2E_ENDPOINT_PID" 2>/dev/null
  e2e_serve_signed publisher || return $?
  e2e_stage "$WORK/installer" "$E2E_URL" "PackageSigners=$pin"
  log=$E2E_ARTIFACTS/publisher.log
  E2E_LOG=$log e2e_silent 0 "package signed by the pinned key"
  e2e_check "the log names the pinned signer" grep -aq 'package signer pinned: Lumadeck test publisher' "$log"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
}

# Through the window: the stranger's package brings the download-failure
# box and installs nothing; a new run, served the publisher's, installs it.
scenario_pinned_signer_in_the_window() {
  e2e_serve_signed stranger || return $?
  local pin log=$E2E_ARTIFACTS/stranger.log
  pin=$(e2e_publisher_pin)
  e2e_stage "$WORK/installer" "$E2E_URL" "PackageSigners=$pin"
  E2E_LOG=$log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_window "消息框" 90 || { e2e_log "no download-failure box"; return 1; }
  e2e_shot "$E2E_ARTIFACTS/signer-refused.png"
  e2e_check "the signer was refused" grep -aq 'package signer refused: Lumadeck test stranger' "$log"
  e2e_check "box answered" e2e_box_answer net cancelBtn
  e2e_check "giving up returns to the welcome page" e2e_wait_page 0 "$E2E_ARTIFACTS/gave-up.png" 10
  e2e_check "left through the exit question" e2e_quit
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_expect "no record after the refusal" "$(e2e_reg InstallPath)" ""
  e2e_check "nothing left in the install folder" [ ! -e "$PROGRAM_FILES_DIR" ]

  kill "$E2E_ENDPOINT_PID" 2>/dev/null
  wait "$E2E_ENDPOINT_PID" 2>/dev/null
  e2e_serve_signed publisher || return $?
  e2e_stage "$WORK/installer" "$E2E_URL" "PackageSigners=$pin"
  log=$E2E_ARTIFACTS/publisher.log
  E2E_LOG=$log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/publisher-page3.png" 90 || return 1
  e2e_check "the log names the pinned signer" grep -aq 'package signer pinned: Lumadeck test publisher' "$log"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}
