#!/usr/bin/env bash
# Makes, in FOLDER, a certificate authority for one test run and what https
# tests need from it:
#   ca.pem                      the CA to trust
#   server.pem, server.key      for 127.0.0.1 and localhost, signed by the CA
#   other-name.pem, other-name.key  signed by the CA for another host name only
#   other-ca.pem                an unrelated CA that signed nothing here
# Usage: make-test-certificates.sh FOLDER
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() {
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
leaf() { # name, subject alternative names
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
ca ca "brevant test CA"
ca other-ca "brevant unrelated CA"
leaf server "IP:127.0.0.1,DNS:localhost"
leaf other-name "DNS:files.other-name.invalid"
