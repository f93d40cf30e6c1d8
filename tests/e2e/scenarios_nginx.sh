# Sourced by run.sh: the installer against Debian's nginx, which serves the
# package in the URL shape a real deployment uses (scripts/nginx.sh).

# The default installation through the window, downloaded from nginx by the
# default downloader under a route prefix.
scenario_nginx_install() {
  . "$ROOT/scripts/nginx.sh"
  mkdir -p "$WORK/packages"
  cp "$E2E_PACKAGE" "$WORK/packages/LumadeckSetup.exe"
  NGINX_CONF=$WORK/nginx NGINX_ACCESS_LOG=1 NGINX_SECONDS=240 \
    start_nginx "$WORK/packages" LumadeckSetup.exe || return 1
  E2E_CLEANUP+=(stop_nginx)
  local digest
  digest=$(md5sum "$WORK/packages/LumadeckSetup.exe" | cut -d' ' -f1)
  e2e_stage "$WORK/installer" "http://127.0.0.1:$NGINX_PORT/download_silent/software/606"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  cp "$WORK/nginx/access.log" "$E2E_ARTIFACTS/nginx-access.log" 2>/dev/null

  e2e_check "nginx redirected the software id" \
    grep -q '"[A-Z]* /download_silent/software/606 HTTP/1.1" 302 ' "$WORK/nginx/access.log"
  e2e_check "nginx sent the package under its digest" \
    grep -q "\"GET /files/$digest/LumadeckSetup.exe HTTP/1.1\" 20[06] " "$WORK/nginx/access.log"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_check "package removed after the install" [ ! -e "$PROGRAM_FILES_DIR/__Package_Lumadeck.exe" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}
