# Sourced by run.sh: the interface language end to end, through
# LumadeckInstallerLanguage.exe (the installer around a skin whose welcome
# page has the label "lbLanguage" and the list "languageCombo", see
# language_installer.cmake). What the user sees is checked on crops of the
# language row, compared between runs: the same language gives the same
# pixels, another language other pixels. What reached the package is the
# install command in the installer's log and the package's config.ini.

E2E_LANG_EXE=$BUILD_DIR/tests/e2e/LumadeckInstallerLanguage.exe
E2E_LANG_CODES=(en-US zh-CN zh-TW id-ID tr-TR de-DE fr-FR es-ES pt-PT ja-JP ko-KR pl-PL nl-NL it-IT)
# The language row of the welcome page (language_installer/make_layout.py):
# the label ends 8 pixels left of the list, which is 100x26 at 479,56.
E2E_AT[languageCombo]="529 69"
declare -A E2E_LANG_CROP=([label]="172x26+300+56" [combo]="100x26+479+56")

# Unix locales made for Wine's interface language, kept between runs.
E2E_LANG_LOCALES=$BUILD_DIR/tests/e2e/locales

# e2e_lang_locale <ll_CC>: <ll_CC>.UTF-8 compiled into E2E_LANG_LOCALES
# (once); false without the system's locale sources.
e2e_lang_locale() {
  local out=$E2E_LANG_LOCALES/$1.UTF-8
  [ -f "$out/LC_MESSAGES/SYS_LC_MESSAGES" ] && return 0
  [ -f "/usr/share/i18n/locales/$1" ] || return 1
  mkdir -p "$E2E_LANG_LOCALES"
  rm -rf "$out.new"
  localedef -i "$1" -f UTF-8 "$out.new" >/dev/null 2>&1 || [ -f "$out.new/LC_MESSAGES/SYS_LC_MESSAGES" ] || return 1
  rm -rf "$out"
  mv "$out.new" "$out"
}

# e2e_lang_start <name> [arguments...]: stages and starts the language
# installer with its log at E2E_ARTIFACTS/<name>.log and waits for the
# welcome page (screenshot <name>.png). Wine takes its interface language
# from LC_MESSAGES: E2E_LANG_UI (a locale of e2e_lang_locale) when set, the
# C locale otherwise.
e2e_lang_start() {
  local name=$1
  shift
  E2E_INSTALLER_EXE=$E2E_LANG_EXE e2e_stage "$WORK/installer" "$E2E_URL"
  # Bash, which looks for the locale without that LOCPATH, would warn.
  if [ -n "${E2E_LANG_UI:-}" ]; then
    { LC_ALL='' LOCPATH=$E2E_LANG_LOCALES:/usr/lib/locale LC_MESSAGES=$E2E_LANG_UI.UTF-8 \
        E2E_LOG=$E2E_ARTIFACTS/$name.log e2e_run_installer "$WORK/installer" "$@"; } 2>/dev/null
  else
    LC_ALL='' LC_MESSAGES=C.UTF-8 E2E_LOG=$E2E_ARTIFACTS/$name.log \
      e2e_run_installer "$WORK/installer" "$@"
  fi
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/$name.png"
}

# e2e_lang_crop <screenshot> <label|combo> <out.png>
e2e_lang_crop() {
  local size=${E2E_LANG_CROP[$2]%%+*} place=${E2E_LANG_CROP[$2]#*+}
  convert "$1" -crop "${size}+$((E2E_MAIN_X + ${place%+*}))+$((E2E_MAIN_Y + ${place#*+}))" +repage "$3"
}
# e2e_lang_row <screenshot> <name>: WORK/<name>-label.png and <name>-combo.png.
e2e_lang_row() {
  e2e_lang_crop "$1" label "$WORK/$2-label.png"
  e2e_lang_crop "$1" combo "$WORK/$2-combo.png"
}
e2e_lang_same() { compare -metric AE "$1" "$2" null: >/dev/null 2>&1; }
e2e_lang_differ() { ! e2e_lang_same "$1" "$2"; }
# The list without a selection shows no text: the inside of its box is of
# one colour.
e2e_lang_blank() { [ "$(convert "$1" -shave 3x3 -format %k info:)" = 1 ]; }
e2e_lang_shows() { ! e2e_lang_blank "$1"; }

# e2e_lang_wait_row <name> <part> <same|differ> <reference> [seconds]: takes
# screenshots until the part of the row is the same as (or differs from) the
# reference; the last one is kept as <name>.
e2e_lang_wait_row() {
  local name=$1 part=$2 how=$3 reference=$4 seconds=${5:-5} i
  for i in $(seq 1 $((seconds * 4))); do
    e2e_shot "$E2E_ARTIFACTS/$name.png"
    e2e_lang_row "$E2E_ARTIFACTS/$name.png" "$name"
    "e2e_lang_$how" "$WORK/$name-$part.png" "$reference" && return 0
    sleep 0.25
  done
  return 1
}

# The package's language: the -inslang value of the last install command in
# a log, empty without one, "(no install)" when nothing was installed.
e2e_lang_sent() {
  local line
  line=$(grep -a 'install command' "$1" 2>/dev/null | tail -n1)
  if [ -z "$line" ]; then echo "(no install)"; return; fi
  sed -n 's/.* -inslang="\([^"]*\)".*/\1/p' <<<"$line"
}

# The default installation from the welcome page, to the finished page and out.
e2e_lang_install() {
  local name=$1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/$name-finished.png" 60 || return 1
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "$name: exit code" "$E2E_RC" 0
}
e2e_lang_leave() {
  e2e_check "$1: left through the exit question" e2e_quit
  e2e_wait_exit 20
}
# The next run starts on a machine without the product.
e2e_lang_forget_install() {
  e2e_reg_delete
  rm -rf "$PROGRAM_FILES_DIR"
}

# "-language": 1 and 10 choose zh-CN and ko-KR in the list, with their
# label, and the package installs in that language; 20 is not in the list:
# nothing selected, the English texts, and no language for the package.
scenario_language_option() {
  e2e_serve || return 1
  local case option code
  for case in "1 zh-CN" "10 ko-KR" "20 -"; do
    read -r option code <<<"$case"
    [ "$code" = - ] && code=""
    e2e_lang_start "option$option" "-language=$option" || return 1
    e2e_lang_row "$E2E_ARTIFACTS/option$option.png" "option$option"
    e2e_lang_install "option$option" || return 1
    e2e_expect "-language=$option: language of the package" \
      "$(e2e_lang_sent "$E2E_ARTIFACTS/option$option.log")" "$code"
    e2e_expect "-language=$option: config.ini Language" \
      "$(e2e_ini_value "$PROGRAM_FILES_DIR/config.ini" Language)" "$code"
    e2e_lang_forget_install
  done
  # English for comparison: what 20 falls back to.
  e2e_lang_start option0 -language=0 || return 1
  e2e_lang_row "$E2E_ARTIFACTS/option0.png" option0
  e2e_lang_leave "-language=0"

  e2e_check "zh-CN and ko-KR labels differ" e2e_lang_differ "$WORK/option1-label.png" "$WORK/option10-label.png"
  e2e_check "zh-CN and English labels differ" e2e_lang_differ "$WORK/option1-label.png" "$WORK/option0-label.png"
  e2e_check "ko-KR and English labels differ" e2e_lang_differ "$WORK/option10-label.png" "$WORK/option0-label.png"
  e2e_check "-language=20 shows the English label" e2e_lang_same "$WORK/option20-label.png" "$WORK/option0-label.png"
  e2e_check "the list shows zh-CN and ko-KR apart" e2e_lang_differ "$WORK/option1-combo.png" "$WORK/option10-combo.png"
  e2e_check "-language=20 selects nothing in the list" e2e_lang_blank "$WORK/option20-combo.png"
  e2e_check "-language=1 shows its entry in the list" e2e_lang_shows "$WORK/option1-combo.png"
}

# Without "-language" Wine's interface language decides: Mexican Spanish
# gives es-ES, Simplified Chinese is not among the interface languages and
# gives en-US, Korean gives ko-KR; the option still beats it.
scenario_language_from_system() {
  local ui
  for ui in es_MX zh_CN ko_KR; do
    e2e_lang_locale "$ui" || { e2e_log "cannot make the locale $ui here: skipped"; return 77; }
  done
  e2e_serve || return 1
  local case name option code
  for case in "es_MX - es-ES" "zh_CN - en-US" "ko_KR - ko-KR" "ko_KR -language=1 zh-CN"; do
    read -r ui option code <<<"$case"
    name=$ui${option#-language=}
    [ "$option" = - ] && { option=""; name=$ui; }
    E2E_LANG_UI=$ui e2e_lang_start "$name" $option || return 1
    e2e_lang_row "$E2E_ARTIFACTS/$name.png" "$name"
    e2e_lang_install "$name" || return 1
    e2e_expect "$ui ${option:-without -language}: language of the package" \
      "$(e2e_lang_sent "$E2E_ARTIFACTS/$name.log")" "$code"
    e2e_lang_forget_install
  done
  local a b
  for a in es_MX zh_CN ko_KR ko_KR1; do
    for b in es_MX zh_CN ko_KR ko_KR1; do
      [[ "$a" < "$b" ]] || continue
      e2e_check "labels of $a and $b differ" e2e_lang_differ "$WORK/$a-label.png" "$WORK/$b-label.png"
      e2e_check "list entries of $a and $b differ" e2e_lang_differ "$WORK/$a-combo.png" "$WORK/$b-combo.png"
    done
  done
}

# An earlier installation's config.ini outranks "-language": its ko-KR is
# chosen and handed to the package; one without config.ini gives en-US.
scenario_language_earlier_install() {
  e2e_serve || return 1
  local dir='C:\Program Files\Lumadeck'
  "$WINE_BIN/wine" "$E2E_PACKAGE" /S -console=show -inslang=ko-KR "/D=$dir" </dev/null >/dev/null 2>&1
  "$WINE_BIN/wine" reg add 'HKCU\Software\PelkoSoft\Lumadeck' /v InstallPath /t REG_SZ \
    /d "$dir" /f </dev/null >/dev/null 2>&1
  e2e_expect "the earlier installation's config.ini" \
    "$(e2e_ini_value "$PROGRAM_FILES_DIR/config.ini" Language)" ko-KR
  e2e_expect "the earlier installation's record" "$(e2e_reg InstallPath)" "$dir"

  local case config code
  for case in "with-config ko-KR" "without-config en-US"; do
    read -r config code <<<"$case"
    [ "$config" = without-config ] && rm -f "$PROGRAM_FILES_DIR/config.ini"
    E2E_INSTALLER_EXE=$E2E_LANG_EXE e2e_stage "$WORK/installer" "$E2E_URL"
    LC_ALL='' LC_MESSAGES=C.UTF-8 E2E_LOG=$E2E_ARTIFACTS/$config.log \
      e2e_run_installer "$WORK/installer" -language=1
    e2e_wait_window "消息框" 30 || { e2e_log "$config: no existing-install question"; return 1; }
    e2e_shot "$E2E_ARTIFACTS/$config-question.png"
    e2e_check "$config: install the latest version" e2e_box_answer installed okBtn
    e2e_main_window || return 1
    e2e_wait_page 3 "$E2E_ARTIFACTS/$config-finished.png" 90 || return 1
    e2e_click closebtn
    e2e_wait_exit 20
    e2e_expect "$config: exit code" "$E2E_RC" 0
    e2e_expect "$config: language of the package" "$(e2e_lang_sent "$E2E_ARTIFACTS/$config.log")" "$code"
    e2e_expect "$config: config.ini Language" \
      "$(e2e_ini_value "$PROGRAM_FILES_DIR/config.ini" Language)" "$code"
    # The option's language first, then the earlier installation's.
    e2e_expect "$config: languages applied in turn" \
      "$(grep -ao 'language [0-9]* registered' "$E2E_ARTIFACTS/$config.log" | uniq | tr '\n' ,)" \
      "language 1 registered,language $(e2e_lang_index "$code") registered,"
  done
}

e2e_lang_index() {
  local i
  for i in "${!E2E_LANG_CODES[@]}"; do
    [ "${E2E_LANG_CODES[$i]}" = "$1" ] && { echo "$i"; return; }
  done
}

# The open list: E2E_MENU_X, E2E_MENU_Y, E2E_MENU_WIDTH, E2E_MENU_HEIGHT of
# the pop-up that hangs under the list box; false when none is shown.
e2e_lang_menu() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed 's/^/E2E_MENU_/')"
    [ "${E2E_MENU_X:-}" = $((E2E_MAIN_X + 479)) ] && [ "${E2E_MENU_Y:-}" = $((E2E_MAIN_Y + 82)) ] &&
      return 0
  done
  return 1
}
e2e_lang_menu_gone() {
  local i
  for i in $(seq 1 15); do
    e2e_lang_menu || return 0
    sleep 0.2
  done
  return 1
}
# Clicks the list box until its pop-up shows.
e2e_lang_open_list() {
  local try i
  for try in 1 2 3; do
    [ "$try" = 1 ] || e2e_note_retry "languageCombo, try $try"
    e2e_click languageCombo
    for i in $(seq 1 10); do
      e2e_lang_menu && return 0
      sleep 0.2
    done
  done
  return 1
}
# e2e_lang_pick_keys <index>: the first Down marks the first entry.
e2e_lang_pick_keys() {
  local keys="" i
  for i in $(seq 0 "$1"); do keys+=" Down"; done
  # shellcheck disable=SC2086
  xdotool key --delay 80 $keys Return
  e2e_lang_menu_gone
}
# e2e_lang_pick_mouse <index>: rests on the entry, then clicks it.
e2e_lang_pick_mouse() {
  local item=$((E2E_MENU_HEIGHT / ${#E2E_LANG_CODES[@]}))
  local border=$(((E2E_MENU_HEIGHT - item * ${#E2E_LANG_CODES[@]}) / 2))
  xdotool mousemove $((E2E_MENU_X + E2E_MENU_WIDTH / 2)) $((E2E_MENU_Y + border + item * $1 + item / 2))
  sleep 0.4
  xdotool click 1
  e2e_lang_menu_gone
}

# The list under the mouse and the keys: a choice changes the label at once
# and is the language the package gets; Escape closes the list unchanged.
scenario_language_list() {
  e2e_serve || return 1
  e2e_lang_start list -language=1 || return 1
  e2e_lang_row "$E2E_ARTIFACTS/list.png" zh

  e2e_lang_open_list || { e2e_log "FAIL: a click does not open the list"; return 1; }
  e2e_log "ok: a click opens the list"
  e2e_shot "$E2E_ARTIFACTS/list-open.png"
  e2e_check "the list holds every language" [ "$E2E_MENU_HEIGHT" -ge $((${#E2E_LANG_CODES[@]} * 12)) ]
  e2e_check "ko-KR picked with the keys" e2e_lang_pick_keys 10
  e2e_check "the label changes with the choice" e2e_lang_wait_row keys label differ "$WORK/zh-label.png"
  e2e_check "the list shows the choice" e2e_lang_differ "$WORK/keys-combo.png" "$WORK/zh-combo.png"

  e2e_lang_open_list || { e2e_log "FAIL: the list does not open for Escape"; return 1; }
  xdotool key Escape
  e2e_check "Escape closes the list" e2e_lang_menu_gone
  e2e_check "Escape keeps the installer open" kill -0 "$E2E_INSTALLER_PID"
  e2e_check "Escape keeps the label" e2e_lang_wait_row escape label same "$WORK/keys-label.png"
  e2e_check "Escape keeps the choice" e2e_lang_same "$WORK/escape-combo.png" "$WORK/keys-combo.png"

  e2e_lang_open_list || { e2e_log "FAIL: the list does not open for the mouse"; return 1; }
  e2e_check "zh-CN picked with the mouse" e2e_lang_pick_mouse 1
  e2e_check "the zh-CN label is back" e2e_lang_wait_row mouse label same "$WORK/zh-label.png"
  e2e_check "the list shows zh-CN again" e2e_lang_same "$WORK/mouse-combo.png" "$WORK/zh-combo.png"

  e2e_lang_open_list || { e2e_log "FAIL: the list does not open for the last choice"; return 1; }
  e2e_check "ko-KR picked with the mouse" e2e_lang_pick_mouse 10
  e2e_check "the ko-KR label again" e2e_lang_wait_row last label same "$WORK/keys-label.png"
  e2e_lang_install list || return 1
  e2e_expect "the package gets the chosen language" "$(e2e_lang_sent "$E2E_ARTIFACTS/list.log")" ko-KR
  e2e_expect "config.ini Language" "$(e2e_ini_value "$PROGRAM_FILES_DIR/config.ini" Language)" ko-KR
}
