#!/usr/bin/env bash
# Signs a copy of an overlay host as a studio would, with a throw-away code-signing root and a "Vell Games" signing
# certificate under it (openssl, one day): the host goes to <folder>/ZERUDI-Win64-Shipping.dll with its detached
# signature beside it, and the root to <folder>/signing/root.pem, which TAV_CODE_SIGNING_ROOTS must name.
#   sign-overlay-host.sh <host library> <folder>
set -euo pipefail
host="$1"; folder="$2"
sign="$folder/signing"
mkdir -p "$sign"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$sign/code.ext"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -keyout "$sign/root.key" \
  -out "$sign/root.pem" -subj '/CN=Studio Test Signing Root' -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$sign/signer.key" \
  -out "$sign/signer.csr" -subj '/O=Vell Games/CN=Vell Games' 2>/dev/null
openssl x509 -req -days 1 -in "$sign/signer.csr" -CA "$sign/root.pem" -CAkey "$sign/root.key" -set_serial 1 \
  -out "$sign/signer.pem" -extfile "$sign/code.ext" 2>/dev/null
cp "$host" "$folder/ZERUDI-Win64-Shipping.dll"
openssl cms -sign -binary -md sha256 -outform DER -in "$folder/ZERUDI-Win64-Shipping.dll" \
  -signer "$sign/signer.pem" -inkey "$sign/signer.key" -out "$folder/ZERUDI-Win64-Shipping.dll.p7s"
