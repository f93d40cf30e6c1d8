#!/usr/bin/env bash
# release_token_test.sh <installer>: the release step with the key in a
# PKCS#11 token (a SoftHSM token made for the test, its PIN read from a file),
# the demo left out. Exits 77 without SoftHSM.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
module=/usr/lib/softhsm/libsofthsm2.so
if [ ! -f "$module" ] || ! command -v softhsm2-util >/dev/null; then
  echo "no SoftHSM here: skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-release-token.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\n' "$work" >"$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf
softhsm2-util --init-token --free --label lumadeck-test --pin 4321 --so-pin 8765 >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Lumadeck test token signing" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -out "$work/key8.pem"
softhsm2-util --import "$work/key8.pem" --token lumadeck-test --label release --id 01 --pin 4321 >/dev/null
rm -f "$work/key.pem" "$work/key8.pem"  # from here the key is in the token only
echo 4321 >"$work/pin.txt"

"$ROOT/scripts/release" --cert "$work/cert.pem" --pkcs11-module "$module" \
  --key 'pkcs11:token=lumadeck-test;object=release;type=private' --pass-file "$work/pin.txt" \
  --ca "$work/cert.pem" --installer "$1" --out "$work/out" --no-demo
