#!/usr/bin/env bash
# One end-to-end scenario of LumadeckInstaller.exe under X: run.sh <name>.
# Needs the DISPLAY and the Wine server that scripts/test starts. The
# product key, the default install folder and the product data folder of the
# prefix are put aside first and given back afterwards; every process the
# scenario starts is ended by its id.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$ROOT/scripts/env.sh"
BUILD_DIR=${LUMADECK_BUILD_DIR:-$BUILD_DIR}
. "$ROOT/tests/e2e/drive.sh"
for scenarios in "$ROOT"/tests/e2e/scenarios*.sh; do . "$scenarios"; done

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "no usable DISPLAY: run through scripts/test" >&2
  exit 1
fi

E2E_SCENARIO=$1
E2E_RETRY_LOG=${E2E_RETRY_LOG:-$BUILD_DIR/tests/e2e/click-retries.txt}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-e2e-$1.XXXXXX")
E2E_ARTIFACTS=$BUILD_DIR/tests/e2e/artifacts/$1
rm -rf "$E2E_ARTIFACTS"
mkdir -p "$E2E_ARTIFACTS"
E2E_FAILURES=0
E2E_PROTECTED=()
# Commands a scenario leaves for the end, run even when it fails.
E2E_CLEANUP=()

# Moves a prefix path aside for the scenario.
e2e_protect() {
  local path=$1
  if [ -e "$path" ]; then mv "$path" "$path.e2e-saved"; fi
  E2E_PROTECTED+=("$path")
}

e2e_expect() {
  # e2e_expect <what> <actual> <expected>
  if [ "$2" = "$3" ]; then
    e2e_log "ok: $1"
  else
    e2e_log "FAIL: $1: got '$2', expected '$3'"
    E2E_FAILURES=$((E2E_FAILURES + 1))
  fi
}
e2e_check() {
  # e2e_check <what> <command...>: fails as the command does, so that
  # `e2e_check ... || return 1` stops a scenario whose next steps need it.
  local what=$1
  shift
  if "$@"; then e2e_log "ok: $what"; else
    e2e_log "FAIL: $what"
    E2E_FAILURES=$((E2E_FAILURES + 1))
    return 1
  fi
}

SAVED_KEY=$WORK/saved-key.reg
"$WINE_BIN/wine" reg export 'HKCU\Software\PelkoSoft\Lumadeck' "$(winepath -w "$SAVED_KEY")" \
  </dev/null >/dev/null 2>&1 || rm -f "$SAVED_KEY"
e2e_reg_delete
PROGRAM_FILES_DIR=$(e2e_unix 'C:\Program Files\Lumadeck')
DATA_DIR=$(e2e_unix 'C:\users')/$(whoami)/AppData/Roaming/PelkoData
e2e_protect "$PROGRAM_FILES_DIR"
e2e_protect "$DATA_DIR"

restore() {
  e2e_cleanup
  local step
  for step in "${E2E_CLEANUP[@]}"; do eval "$step" 2>/dev/null || true; done
  e2e_reg_delete
  if [ -f "$SAVED_KEY" ]; then
    "$WINE_BIN/wine" reg import "$(winepath -w "$SAVED_KEY")" </dev/null >/dev/null 2>&1 || true
  fi
  local path
  for path in "${E2E_PROTECTED[@]}"; do
    rm -rf "$path"
    if [ -e "$path.e2e-saved" ]; then mv "$path.e2e-saved" "$path"; fi
  done
  rm -rf "$WORK"
}
trap restore EXIT

"scenario_$1"
status=$?
if [ "$status" = 77 ]; then exit 77; fi
if [ "$status" != 0 ] || [ "$E2E_FAILURES" != 0 ]; then
  e2e_log "scenario $1 failed (status $status, $E2E_FAILURES failed checks); screenshots in $E2E_ARTIFACTS"
  exit 1
fi
e2e_log "scenario $1 passed"
