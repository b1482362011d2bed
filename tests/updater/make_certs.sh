#!/bin/sh
# Throwaway certificates for the updater tests: a CA, a server certificate for 127.0.0.1/localhost and one for
# another host (both from that CA), and a server certificate from a second, unknown CA.  Usage: make_certs.sh <dir>
set -e
cd "$1"
# Elliptic-curve keys: quick to make.
ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=$1" -keyout "$1.key" -out "$1.crt" 2>/dev/null
}
leaf() {  # name ca san
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -days 2 -extfile "$1.ext" \
    -out "$1.crt" 2>/dev/null
}
ca test-ca
ca unknown-ca
leaf server test-ca "DNS:localhost,IP:127.0.0.1"
leaf other-host test-ca "DNS:other.example"
leaf unknown-ca-server unknown-ca "DNS:localhost,IP:127.0.0.1"
