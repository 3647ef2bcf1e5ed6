#!/usr/bin/env bash
# Makes the certificates the TLS tests need, in DIR (made when missing), with
# the openssl command; nothing of it is ever checked in.
#   ca.pem / ca.key                 a CA (what --tls-ca and tls_ca name)
#   leaf.pem / leaf.key             signed by it, for 127.0.0.1 and localhost
#   expired.pem / expired.key       signed by it, for 127.0.0.1, valid in 2020 only
#   not-yet-valid.pem / .key        signed by it, for 127.0.0.1, valid from 2090 on
#   wrong-name.pem / wrong-name.key signed by it, for another host
#   self-signed.pem / self-signed.key  for 127.0.0.1, signed by itself
#   NAME.pin                        each leaf's SHA-256 over its DER, as sha256:HEX
#   leaf-chain.pem                  the leaf followed by the CA
# Usage: make_test_certs.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
mkdir -p "$dir"
cd "$dir"
export OPENSSL_CONF=/dev/null  # the system's defaults play no part

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

cat >req.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[self_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
CNF

# The CA.
key ca
openssl req -new -x509 -config req.cnf -key ca.key -subj "/CN=Veltrane test CA" -days 3650 \
  -extensions ca_ext -out ca.pem

# The CA's signing, with the dates given: `openssl ca` is what takes a start
# date in the past.
cat >ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = $PWD/index.txt
new_certs_dir = $PWD/issued
serial = $PWD/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
CNF
mkdir -p issued
: >index.txt
echo 1000 >serial

leaf() {  # leaf NAME CN SAN START END
  key "$1"
  openssl req -new -config req.cnf -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  printf 'basicConstraints = critical, CA:false\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\nsubjectAltName = %s\nauthorityKeyIdentifier = keyid\n' \
    "$3" >"$1.ext"
  openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" \
    -startdate "$4" -enddate "$5" -extfile "$1.ext" 2>/dev/null
}
leaf leaf 127.0.0.1 "IP:127.0.0.1, DNS:localhost" 20200101000000Z 20991231235959Z
leaf expired 127.0.0.1 "IP:127.0.0.1, DNS:localhost" 20200101000000Z 20201231235959Z
leaf not-yet-valid 127.0.0.1 "IP:127.0.0.1, DNS:localhost" 20900101000000Z 20991231235959Z
leaf wrong-name gate.example.invalid "DNS:gate.example.invalid" 20200101000000Z 20991231235959Z
cat leaf.pem ca.pem >leaf-chain.pem

key self-signed
openssl req -new -x509 -config req.cnf -key self-signed.key -subj "/CN=127.0.0.1" -days 3650 \
  -extensions self_ext -out self-signed.pem

for name in leaf expired not-yet-valid wrong-name self-signed; do
  digest=$(openssl x509 -in "$name.pem" -outform DER | openssl dgst -sha256 -r | cut -d' ' -f1)
  echo "sha256:$digest" >"$name.pin"
done
