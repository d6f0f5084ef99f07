#!/usr/bin/env bash
# Makes a throw-away test PKI in DIR: an EC CA (ca.pem), a leaf for DNS:localhost,IP:127.0.0.1 (and one media host
# name) signed by it (server.pem/server.key), an unrelated key (other.key), an expired self-signed root (expired.pem) and a second,
# untrusted CA with its own leaf (rogue.pem/rogue.key), and two leaves of the trusted CA that must still fail: one
# for another name only (wrongname.pem/key) and one whose dates are past (expired-leaf.pem/key); pins (sha256 of the SubjectPublicKeyInfo, Base64) in
# pins.txt as NAME=VALUE lines; and a leaf of the trusted CA with an RSA key (rsa-server.pem/key).
set -euo pipefail
DIR=${1:?usage: make_pki.sh DIR}
mkdir -p "$DIR"
cd "$DIR"
ec() { openssl ecparam -name prime256v1 -genkey -noout -out "$1" 2>/dev/null; }
pin() { openssl pkey -in "$1" -pubout -outform der 2>/dev/null | openssl dgst -sha256 -binary | openssl enc -base64; }
# ca_config FOLDER NAME EXT: a folder for the ca command (dates in the past need it) whose certificates get the
# extension lines EXT.
ca_config() {
  local folder=$1 name=$2 ext=$3
  mkdir -p "$folder" && : > "$folder/index.txt" && echo 01 > "$folder/serial"
  cat > "$folder/ca.cnf" <<CNF
[ca]
default_ca = $name
[$name]
dir = $folder
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[ext]
$ext
CNF
}

ec ca.key
openssl req -x509 -new -key ca.key -subj "/CN=TAV Test Root" -days 30 -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
ec server.key
openssl req -new -key server.key -subj "/CN=localhost" -out server.csr 2>/dev/null
# Also the media server's control channel under a host named for its region below the media domain "localhost"
# (scripts/run-sample.sh).
printf 'subjectAltName=DNS:localhost,DNS:signaling-service-sample.use1.localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile leaf.ext \
  -out server.pem 2>/dev/null
ec other.key

# The expired root: dates in the past need the ca command.
ec expired.key
ca_config "$DIR/expired-ca" expired $'basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign'
openssl req -new -key expired.key -subj "/CN=TAV Expired Root" -out expired.csr 2>/dev/null
openssl ca -batch -config expired-ca/ca.cnf -selfsign -keyfile expired.key -in expired.csr -extensions ext \
  -startdate 20200101000000Z -enddate 20210101000000Z -out expired.pem -notext 2>/dev/null

# An untrusted CA and its leaf, for handshakes that must fail.
ec rogue-ca.key
openssl req -x509 -new -key rogue-ca.key -subj "/CN=TAV Rogue Root" -days 30 -out rogue-ca.pem 2>/dev/null
ec rogue.key
openssl req -new -key rogue.key -subj "/CN=localhost" -out rogue.csr 2>/dev/null
openssl x509 -req -in rogue.csr -CA rogue-ca.pem -CAkey rogue-ca.key -CAcreateserial -days 30 -extfile leaf.ext \
  -out rogue.pem 2>/dev/null

# Leaves of the trusted CA that a client must still refuse: another name, and dates in the past (the ca command again).
ec wrongname.key
openssl req -new -key wrongname.key -subj "/CN=wrong.invalid" -out wrongname.csr 2>/dev/null
printf 'subjectAltName=DNS:wrong.invalid\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > wrongname.ext
openssl x509 -req -in wrongname.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile wrongname.ext \
  -out wrongname.pem 2>/dev/null
ec expired-leaf.key
ca_config "$DIR/leaf-ca" leaf $'basicConstraints = CA:FALSE\nsubjectAltName = DNS:localhost,IP:127.0.0.1\nextendedKeyUsage = serverAuth'
openssl req -new -key expired-leaf.key -subj "/CN=localhost" -out expired-leaf.csr 2>/dev/null
openssl ca -batch -config leaf-ca/ca.cnf -cert ca.pem -keyfile ca.key -in expired-leaf.csr -extensions ext \
  -startdate 20200101000000Z -enddate 20210101000000Z -out expired-leaf.pem -notext 2>/dev/null

# A leaf of the trusted CA with an RSA key, for a legacy endpoint that offers RSA key exchange (server.pem is EC).
openssl req -new -newkey rsa:2048 -nodes -keyout rsa-server.key -subj "/CN=localhost" -out rsa-server.csr 2>/dev/null
openssl x509 -req -in rsa-server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile leaf.ext \
  -out rsa-server.pem 2>/dev/null

# The trust file the tests hand to the library: the CA, the expired root and the CA again (a duplicate).
cat ca.pem expired.pem ca.pem > trust.pem
{
  echo "leaf=$(pin server.key)"
  echo "ca=$(pin ca.key)"
  echo "other=$(pin other.key)"
} > pins.txt
