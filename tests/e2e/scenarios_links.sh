# What a user without administrator rights can plant for the elevated
# installer: real symbolic links in the prefix, which Wine follows for every
# file call as Windows follows a link. Sourced by run.sh.

# The working folder's name made a link to a folder of the user's, with a
# link inside to a file of theirs at the package's name: the run leaves both
# alone, works in a fresh folder beside them, and installs.
e2e_plant_working_folder_link() {
  local program_data
  program_data=$(e2e_unix 'C:\ProgramData')
  E2E_WORKING=$program_data/LumadeckInstaller
  E2E_USER_DIR="$WORK/user folder"
  e2e_protect "$E2E_WORKING"
  mkdir -p "$E2E_USER_DIR"
  printf 'the user%ss data' "'" >"$E2E_USER_DIR/big.db"
  ln -s "$E2E_USER_DIR" "$E2E_WORKING"
  ln -s "$E2E_USER_DIR/big.db" "$E2E_USER_DIR/__Package_Lumadeck.exe"
  E2E_CLEANUP+=("rm -f '$E2E_WORKING'")
}

e2e_check_working_folder_link_left_alone() {
  local log=$1
  e2e_check "the planted link is still there" [ -L "$E2E_WORKING" ]
  e2e_expect "the user's file kept its bytes" "$(cat "$E2E_USER_DIR/big.db")" "the user's data"
  e2e_expect "nothing written into the user's folder" "$(ls -A "$E2E_USER_DIR" | sort | tr '\n' ' ')" "__Package_Lumadeck.exe big.db "
  e2e_check "the log says the name is not ours" grep -aq 'LumadeckInstaller is not ours and stays' "$log"
  e2e_check "the fresh working folder is gone after the run" \
    bash -c "! ls -d '$E2E_WORKING'.[0-9A-Fa-f]* >/dev/null 2>&1"
}

scenario_silent_working_folder_link() {
  e2e_plant_working_folder_link
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/silent.log e2e_run_installer "$WORK/installer" -silent
  e2e_watch_windows
  e2e_wait_exit 120
  e2e_expect "silent install: exit code" "$E2E_RC" 0
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_check_working_folder_link_left_alone "$E2E_ARTIFACTS/silent.log"
}

scenario_window_working_folder_link() {
  e2e_plant_working_folder_link
  e2e_serve || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer" -language=1
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code after the finished page" "$E2E_RC" 0
  e2e_check_working_folder_link_left_alone "$E2E_ARTIFACTS/install.log"
}

# A folder the run made, swapped for a link to the user's tree while the
# package downloads (the rename a user's program would try: cmd's ren):
# the rename is refused while the installer holds the folder, so nothing
# the installer writes there (the package's files, set.ini) reaches the
# user's tree.
e2e_plant_victim_tree() {
  mkdir -p "$WORK/lab" "$WORK/victim/Lumadeck"
  printf 'the user%ss' "'" >"$WORK/victim/set.ini"
  printf 'the user%ss' "'" >"$WORK/victim/Lumadeck/set.ini"
}

e2e_try_to_swap_made_folder() {
  local i
  for i in $(seq 1 100); do
    [ -d "$WORK/lab/sub/Lumadeck" ] && break
    sleep 0.1
  done
  e2e_check "the run made the folders" [ -d "$WORK/lab/sub/Lumadeck" ]
  "$WINE_BIN/wine" cmd /c ren "$(winepath -w "$WORK/lab/sub")" sub.moved </dev/null >/dev/null 2>&1
  if [ -d "$WORK/lab/sub.moved" ]; then
    ln -s "$WORK/victim" "$WORK/lab/sub"
    E2E_CLEANUP+=("rm -f '$WORK/lab/sub'")
  fi
  e2e_check "a folder the run made cannot be renamed while it is held" [ ! -e "$WORK/lab/sub.moved" ]
}

e2e_check_victim_tree_untouched() {
  e2e_check "installed where it was told" [ -f "$WORK/lab/sub/Lumadeck/Lumadeck.exe" ]
  e2e_expect "the user's set.ini" "$(cat "$WORK/victim/set.ini")" "the user's"
  e2e_expect "the user's inner set.ini" "$(cat "$WORK/victim/Lumadeck/set.ini")" "the user's"
  e2e_check "nothing installed into the user's tree" [ ! -e "$WORK/victim/Lumadeck/Lumadeck.exe" ]
}

scenario_window_made_folder_cannot_be_swapped() {
  e2e_serve --rate 150000 || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  e2e_plant_victim_tree
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_click customeBtn
  e2e_wait_page 1 "$WORK/page1.png" || return 1
  e2e_type_path "$(winepath -w "$WORK/lab")\\sub\\Lumadeck"
  e2e_click customeInstallBtn
  e2e_wait_page 2 "$E2E_ARTIFACTS/page2.png" 30 || return 1
  e2e_try_to_swap_made_folder
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
  e2e_check_victim_tree_untouched
}

scenario_silent_made_folder_cannot_be_swapped() {
  e2e_serve --rate 150000 || return 1
  e2e_stage "$WORK/installer" "$E2E_URL"
  e2e_plant_victim_tree
  E2E_LOG=$E2E_ARTIFACTS/silent.log e2e_run_installer "$WORK/installer" -silent \
    "-dir=$(winepath -w "$WORK/lab")\\sub\\Lumadeck"
  e2e_watch_windows
  e2e_try_to_swap_made_folder
  e2e_wait_exit 120
  e2e_expect "silent install: exit code" "$E2E_RC" 0
  e2e_check_victim_tree_untouched
}
