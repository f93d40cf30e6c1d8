# Sourced by run.sh: the installer against Debian's nginx, which serves the
# package in the URL shape a real deployment uses (scripts/nginx.sh).

# The default installation through the window, downloaded by the default
# downloader under a route prefix through a caching edge in front of nginx:
# another installer's download (curl here) filled the edge's cache, so this
# one's bytes come from the cache and only its redirect reaches the origin.
scenario_nginx_install() {
  . "$ROOT/scripts/nginx.sh"
  mkdir -p "$WORK/packages"
  cp "$E2E_PACKAGE" "$WORK/packages/LumadeckSetup.exe"
  NGINX_CONF=$WORK/nginx EDGE_CONF=$WORK/edge NGINX_ACCESS_LOG=1 NGINX_SECONDS=240
  start_nginx "$WORK/packages" LumadeckSetup.exe || return 1
  E2E_CLEANUP+=(stop_nginx)
  start_nginx_edge || return 1
  local digest url=http://127.0.0.1:$EDGE_PORT/download_silent/software/606 filled
  digest=$(md5sum "$WORK/packages/LumadeckSetup.exe" | cut -d' ' -f1)
  e2e_check "the first download through the edge" \
    curl -sfL -o "$WORK/first.exe" "$url" || return 1
  filled=$(wc -l <"$WORK/nginx/access.log")
  e2e_stage "$WORK/installer" "$url"
  E2E_LOG=$E2E_ARTIFACTS/install.log e2e_run_installer "$WORK/installer"
  e2e_main_window || return 1
  e2e_wait_page 0 "$E2E_ARTIFACTS/page0.png" || return 1
  e2e_click defaultInstallBtn
  e2e_wait_page 3 "$E2E_ARTIFACTS/page3.png" 90 || return 1
  cp "$WORK/nginx/access.log" "$E2E_ARTIFACTS/nginx-access.log" 2>/dev/null
  cp "$WORK/edge/access.log" "$E2E_ARTIFACTS/edge-access.log" 2>/dev/null
  local later
  later=$(tail -n +"$((filled + 1))" "$WORK/nginx/access.log")

  e2e_check "the origin redirected the software id" \
    grep -q '"[A-Z]* /download_silent/software/606 HTTP/1.[01]" 302 ' <<<"$later"
  e2e_check "the origin sent no byte of the package again" \
    bash -c '! grep -q "/files/" <<<"$1"' _ "$later"
  e2e_check "the edge sent the package from its cache" \
    grep -q "\"GET /files/$digest/LumadeckSetup.exe HTTP/1.1\" 20[06] HIT" "$WORK/edge/access.log"
  e2e_expect "InstallPath" "$(e2e_reg InstallPath)" 'C:\Program Files\Lumadeck'
  e2e_check "product installed" [ -f "$PROGRAM_FILES_DIR/Lumadeck.exe" ]
  e2e_check "package removed after the install" [ ! -e "$PROGRAM_FILES_DIR/__Package_Lumadeck.exe" ]
  e2e_click closebtn
  e2e_wait_exit 20
  e2e_expect "exit code" "$E2E_RC" 0
}
