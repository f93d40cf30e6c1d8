#!/usr/bin/env bash
# release_test.sh <installer>: the release step on this build with a
# throw-away key and an RFC 3161 time stamp from a loopback authority, its
# demo left out; the time stamp must be in the signature.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumadeck-release-test.XXXXXX")
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tsa_key.pem" -out "$work/tsa_cert.pem" \
  -days 2 -subj "/CN=Lumadeck test time stamps" \
  -addext "extendedKeyUsage=critical,timeStamping" 2>/dev/null
echo 01 >"$work/serial"
cat >"$work/tsa.cnf" <<CNF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = ./serial
crypto_device = builtin
signer_cert = ./tsa_cert.pem
signer_key = ./tsa_key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
CNF
python3 "$ROOT/tests/foundation/time_stamp_server.py" "$work" 90 >"$work/port" &
server=$!
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
[ -n "$port" ] || { echo "FAIL: the time-stamp authority did not start"; exit 1; }

"$ROOT/scripts/release" --throwaway --no-demo --installer "$1" --out "$work/out" \
  --timestamp "http://127.0.0.1:$port" --tsa-ca "$work/tsa_cert.pem"
# The throw-away signer is gone with its key: only the time stamp is read here.
osslsigncode verify -in "$work/out/LumadeckInstaller.exe" -TSA-CAfile "$work/tsa_cert.pem" \
  -ignore-cdp >"$work/verify.txt" 2>&1 || true
grep -q 'Timestamp time:' "$work/verify.txt" ||
  { echo "FAIL: the signed installer carries no time stamp"; exit 1; }
echo "time-stamped by the loopback authority"
