#!/usr/bin/env bash
# Starts nginx under a private prefix DIR for the transport tests: TLS on 127.0.0.1 with CERT/KEY, HTTP/2, keep-alive,
# a static tree under DIR/www, canned 429 and 503 answers with Retry-After, and an access log of protocol and
# connection number. Picks a free port, writes it to DIR/nginx.port; nginx writes its pid to DIR/nginx.pid. The port is
# free when picked, but another program may be handed it before nginx binds it: then another is picked.
# Stop with: nginx -p DIR -c nginx.conf -s quit (or kill the pid).
set -euo pipefail
DIR=${1:?usage: start_nginx.sh DIR CERT KEY}
CERT=${2:?}
KEY=${3:?}
mkdir -p "$DIR/www" "$DIR/temp" "$DIR/logs"
head -c 1048576 /dev/zero | tr '\0' 'n' > "$DIR/www/1m.bin"
echo -n small > "$DIR/www/small.txt"
write_conf() {
cat > "$DIR/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $DIR/nginx.pid;
error_log $DIR/logs/error.log;
events { worker_connections 256; }
http {
  log_format proto '\$server_protocol \$connection \$request_uri \$status';
  access_log $DIR/logs/access.log proto;
  client_body_temp_path $DIR/temp/body;
  proxy_temp_path $DIR/temp/proxy;
  fastcgi_temp_path $DIR/temp/fastcgi;
  uwsgi_temp_path $DIR/temp/uwsgi;
  scgi_temp_path $DIR/temp/scgi;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$PORT ssl http2;
    ssl_certificate $CERT;
    ssl_certificate_key $KEY;
    root $DIR/www;
    location = /429 { add_header Retry-After 2 always; return 429; }
    location = /503 { add_header Retry-After 2 always; return 503; }
  }
}
CONF
}
for _ in $(seq 1 20); do
  PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  write_conf
  if nginx -p "$DIR" -e "$DIR/logs/error.log" -c "$DIR/nginx.conf"; then
    echo "$PORT" > "$DIR/nginx.port"
    exit 0
  fi
  grep -q "Address already in use" "$DIR/logs/error.log" || exit 1
done
exit 1
