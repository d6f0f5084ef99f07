#!/usr/bin/env bash
# Starts or stops the local test backend (Tests/Backend, HTTPS on loopback) with a throw-away test PKI, two STUN
# servers for peer-to-peer, a stat with its leaderboard and achievement, a sealed title file, two store offers and
# two demo accounts that are friends (player1 owns "starter-pack"), for running a game against it on this machine.
#   scripts/local-backend.sh start     prints the backend's URL, the CA file, the overlay's key pin, the product
#                                      settings and the accounts
#   scripts/local-backend.sh restart [SECONDS]
#                                      stops the backend, waits SECONDS (default 0: an outage of that length) and
#                                      starts it again at the same URL with the same PKI, setup, account ids and
#                                      passwords, and with what a real service keeps across an outage (product
#                                      users, stats, achievements, saves and the key of their links, lobbies,
#                                      sessions, friends, entitlements); the tokens it gave and the presence are
#                                      gone. Prints the same settings.
#   scripts/local-backend.sh stop      stops it and removes its folder
# $TAV_LOCAL_BACKEND_MEDIA_ADDRESS names the address the media server (RTC rooms, voice lobbies) listens on: one
# that is not loopback, which the library never offers for media (default: the machine's first IPv4 address).
# The folder is $TAV_LOCAL_BACKEND_DIR (default /tmp/tav-local-backend). The backend is a test server: it keeps
# everything in memory, trusts any caller on loopback and forgets it all when stopped (a restart puts back what this
# script set up and what the backend wrote to kept.json as it ended). Started or restarted, it answers the games only
# once its set-up is done.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${TAV_LOCAL_BACKEND_DIR:-/tmp/tav-local-backend}"
# The product the backend's tokens name; a game run against it uses these in TAV_Platform_Options.
product_id=demo-product
sandbox_id=demo-sandbox
deployment_id=demo-deployment
client_id=demo-client
client_secret=demo-secret

end_server() {
  local pid
  if [ -s "$dir/$1.pid" ]; then
    pid="$(cat "$dir/$1.pid")"
    # A server stopped by a test (SIGSTOP: a backend that does not answer) takes the signal once continued.
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
}

stop_backend() {
  end_server backend
  end_server stun
  rm -rf "$dir"
}

wait_for() {
  for _ in $(seq 1 300); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "local-backend: $2 did not start (its log: $dir/$3.log)" >&2
  exit 1
}

# The backend on port $1 (0: a free one) with the folder's PKI; its log is appended to, across restarts. It holds
# the games' requests until set_up_backend says it is ready, and writes what it keeps to kept.json as it ends.
launch_backend() {
  rm -f "$dir/backend.port"
  setsid /usr/bin/python3 "$root/Tests/Backend/backend.py" --cert "$dir/pki/server.pem" --key "$dir/pki/server.key" \
    --port-file "$dir/backend.port" --port "$1" --client-id "$client_id" --client-secret "$client_secret" \
    --media-address "$(cat "$dir/media")" --hold --kept "$dir/kept.json" >>"$dir/backend.log" 2>&1 < /dev/null &
  echo $! > "$dir/backend.pid"
  wait_for "$dir/backend.port" "the backend" backend
}

# What start sets up on the backend, from the folder's files: the title key (key), the STUN ports (stun.port) and
# the demo accounts (accounts.txt, "name password id" a line; an id of "-" is made now and written back). Then the
# backend puts back what it kept (kept.json, after a restart) and begins to answer the games.
set_up_backend() {
  local port url ca
  port="$(cat "$dir/backend.port")"
  url="https://127.0.0.1:$port"
  ca="$dir/pki/ca.pem"
  local stun_a stun_b
  read -r stun_a stun_b < "$dir/stun.port"

  control() { curl -sf --cacert "$ca" -X "$1" "$url$2" -d "$3"; }
  # The product users' id tokens name the demo product.
  control POST /control/tavauth/client "{\"product_id\":\"$product_id\",\"sandbox_id\":\"$sandbox_id\"}" >/dev/null
  # The product configuration: the push and messaging channels (friends, lobbies, invites), the STUN servers of
  # peer-to-peer, the analytics sink, the store's purchase page and the social overlay's page (shown where an overlay
  # host is installed; its address carries an exchange code and the player's account id), all on this backend.
  control PUT /control/product-document \
    "{\"client\":{\"Messaging.Stomp\":{\"Url\":\"wss://127.0.0.1:$port/stomp/ws\"},\
\"Messaging.VellConnect\":{\"Url\":\"wss://127.0.0.1:$port/push/ws\"},\
\"SDKAnalytics\":{\"BaseUrl\":\"$url/\"},\
\"EComClient\":{\"PurchaseVellIdUrl\":\"$url/purchase\"},\
\"UIClient\":{\"FriendsURL\":\"$url/social\"},\
\"UIClient.SocialURLQueryParamNames\":{\"ExchangeCode\":\"code\",\"UserId\":\"accountId\"},\
\"P2PClient\":{\"IceServers\":[\"stun:127.0.0.1:$stun_a\",\"stun:127.0.0.1:$stun_b\"],\
\"NetworkAddressAllowList\":[\"127.0.0.1\"]}}}" >/dev/null
  # Every lobby created with a voice room (bEnableRTCRoom) gets a room at the media server.
  control POST /control/lobby-socket/room '{"lobbyId":"*"}' >/dev/null
  # A stat the backend sums and a leaderboard ranking the players by it (docs/examples/player_services.c).
  control PUT "/control/stats/$deployment_id" '[{"name":"score","aggregation":"SUM"}]' >/dev/null
  control PUT "/control/leaderboards/$deployment_id" \
    '[{"name":"ranks","rankBy":{"stat":"score","aggregation":"SUM"},
      "start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"}]' >/dev/null
  # An achievement the backend unlocks once a player's score reaches 20.
  control PUT "/control/achievements/$deployment_id" '{"definitions":[{"name":"twenty-points","hidden":false,
    "statThresholds":{"score":20},"unlockedDisplayName":{"default":"Twenty points"},
    "unlockedDescription":{"default":"Scored 20 points"},"lockedDisplayName":{"default":"Twenty points?"},
    "lockedDescription":{"default":"Score 20 points"},"unlockedIconId":{"default":""},"lockedIconId":{"default":""},
    "flavorText":{"default":""}}]}' >/dev/null
  # The product's message of the day, a title file sealed with the key made at start: a game reads it with that key
  # as its platform's EncryptionKey (the "key" line of the settings).
  control PUT /control/titlestorage "{\"path\":\"deployment/$deployment_id/titlestorage/motd.txt\",\
\"text\":\"Welcome, traveller!\",\"tags\":[\"news\"],\"key\":\"$(cat "$dir/key")\"}" >/dev/null
  local ids=() player password id made=""
  while read -r player password id; do
    local given=""
    [ "$id" = "-" ] || given=",\"accountId\":\"$id\""
    id="$(control POST /control/accounts \
      "{\"username\":\"$player\",\"password\":\"$password\",\"display_name\":\"$player\"$given}" |
      /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["accountId"])')"
    ids+=("$id")
    made+="$player $password $id"$'\n'
  done < "$dir/accounts.txt"
  printf '%s' "$made" > "$dir/accounts.txt"
  # The store of the demo sandbox: two offers, and player1 owns the starter pack.
  local offers
  offers="$(cat <<JSON
[{"id": "offer-sword", "title": "Sword", "description": "A sword", "namespace": "$sandbox_id",
  "items": [{"id": "sword", "title": "Sword", "description": "A sword", "entitlementName": "sword",
             "namespace": "$sandbox_id"}],
  "priceInfo": {"currencyCode": "USD", "originalPrice": 499, "discountPrice": 499, "decimals": 2}},
 {"id": "offer-potion", "title": "Potion", "description": "A potion", "namespace": "$sandbox_id",
  "items": [{"id": "potion", "title": "Potion", "description": "A potion", "entitlementName": "potion",
             "namespace": "$sandbox_id"}],
  "priceInfo": {"currencyCode": "USD", "originalPrice": 99, "discountPrice": 99, "decimals": 2}}]
JSON
)"
  control PUT "/control/ecommerce/offers/$sandbox_id" "$offers" >/dev/null
  control POST "/control/ecommerce/entitlements/${ids[0]}" "[{\"entitlementName\": \"starter-pack\",
    \"namespace\": \"$sandbox_id\", \"catalogItemId\": \"starter-pack\", \"entitlementType\": \"ENTITLEMENT\",
    \"consumable\": false, \"redeemed\": false, \"grantDate\": \"2026-01-01T00:00:00.000Z\"}]" >/dev/null
  # The two demo accounts are friends, so each sees the other's presence (docs/examples/friends_presence.c).
  control POST /control/friends "{\"action\":\"friend\",\"a\":\"${ids[0]}\",\"b\":\"${ids[1]}\",\"silent\":true}" \
    >/dev/null
  control POST /control/ready '{}' >/dev/null
}

start_backend() {
  if [ -s "$dir/backend.pid" ] && kill -0 "$(cat "$dir/backend.pid")" 2>/dev/null; then
    echo "local-backend: already running; its settings are in $dir/settings.txt" >&2
    cat "$dir/settings.txt"
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir/pki"
  "$root/Tests/Servers/make_pki.sh" "$dir/pki" >/dev/null
  local media="${TAV_LOCAL_BACKEND_MEDIA_ADDRESS:-}"
  if [ -z "$media" ]; then
    media="$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -m1 -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' || true)"
  fi
  [ -n "$media" ] || echo "local-backend: no address but loopback: RTC rooms and voice lobbies get no media" >&2
  echo "${media:-127.0.0.1}" > "$dir/media"
  # What a restart keeps: the title files' key and the accounts' passwords (their ids once made).
  head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$dir/key"
  for player in player1 player2; do
    echo "$player $(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n') -"
  done > "$dir/accounts.txt"
  launch_backend 0
  setsid /usr/bin/python3 "$root/Tests/Servers/stun_responder.py" --port-file "$dir/stun.port" --lifetime 86400 \
    >"$dir/stun.log" 2>&1 < /dev/null &
  echo $! > "$dir/stun.pid"
  wait_for "$dir/stun.port" "the STUN servers" stun
  set_up_backend
  local url ca accounts="" player password id
  url="https://127.0.0.1:$(cat "$dir/backend.port")"
  ca="$dir/pki/ca.pem"
  while read -r player password id; do accounts+="account $player password $password"$'\n'; done < "$dir/accounts.txt"
  # The overlay's browser trusts the backend's own key (TAV_OVERLAY_CERT_PINS), not the test CA.
  local pin
  pin="$(openssl x509 -in "$dir/pki/server.pem" -pubkey -noout | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64)"
  cat > "$dir/settings.txt" <<SETTINGS
url $url
ca $ca
pin $pin
media $(cat "$dir/media")
product $product_id
sandbox $sandbox_id
deployment $deployment_id
client $client_id
secret $client_secret
key $(cat "$dir/key")
${accounts}run SSL_CERT_FILE=$ca ./game SDKConfigUrl=$url
SETTINGS
  cat "$dir/settings.txt"
}

# Down for $1 seconds, then back at the same port; the STUN servers stay up.
restart_backend() {
  local outage="${1:-0}"
  if [ ! -s "$dir/settings.txt" ] || [ ! -s "$dir/backend.port" ]; then
    echo "local-backend: not started (no $dir/settings.txt): start it first" >&2
    exit 1
  fi
  local port
  port="$(cat "$dir/backend.port")"
  # The backend writes what it keeps (kept.json) as it ends; one that was killed outright keeps nothing.
  rm -f "$dir/kept.json"
  end_server backend
  sleep "$outage"
  launch_backend "$port"
  set_up_backend
  cat "$dir/settings.txt"
}

case "${1:-}" in
  start) start_backend ;;
  restart) restart_backend "${2:-0}" ;;
  stop) stop_backend ;;
  *) echo "usage: scripts/local-backend.sh start|restart [seconds]|stop" >&2; exit 2 ;;
esac
