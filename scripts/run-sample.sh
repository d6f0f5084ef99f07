#!/usr/bin/env bash
# Installs what is needed, builds the library optimised and runs the sample (Samples/Basic, one file per feature)
# twice against the local test backend (Tests/Backend, with a throw-away test PKI). The sample's own lines go to
# stdout, feature by feature, and close with a summary of what worked; the SDK's warnings and errors go to stderr.
# One player logs in, buys, stores and ranks; two players become friends, invite each other, meet in a session and
# a lobby (with chromium, player1's social page invites player2 to a lobby), meet in a lobby with a voice room
# (player1's audio device loops a 440 Hz capture.wav of the file device layer, player2 measures what it receives),
# send a P2P packet and meet in an RTC room with a game server's join tokens (the media server on the machine's first non-loopback IPv4 address); player1
# authenticates at a game server's anti-cheat session through the tests' protection runtime. Last, a platform with
# Steam loads the tests' own Steam runtime, scripted with a logged-on Steam user, two friends and one blocked player,
# and the account linked to that Steam user logs in on it. The second run logs in by the persistent login the first
# one stored. After each run the lines the overlay's pages logged to the backend follow (with chromium, player1's
# social page lists its friend). The script fails when a feature did not work.
#   TAV_SAMPLE_TREE   a build tree that already holds the sample and its runtimes (the test tree's test of the
#                     sample's warnings); unset, the release tree is configured and built here
set -euo pipefail
cd "$(dirname "$0")/.."
tree="${TAV_SAMPLE_TREE:-build/release}"
if [ -z "${TAV_SAMPLE_TREE:-}" ]; then
  scripts/install-deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_SAMPLES=ON >/dev/null
  cmake --build build/release --target tav_sample tav_chromium_host tav_test_protection_runtime \
    tav_test_steam_runtime_full
fi
tree="$(cd "$tree" && pwd)"

work="$(mktemp -d /tmp/tav-sample-XXXXXX)"
backend_pid=""
stun_pid=""
turn_pid=""
cleanup() {
  if [ -n "$backend_pid" ]; then kill "$backend_pid" 2>/dev/null || true; wait "$backend_pid" 2>/dev/null || true; fi
  if [ -n "$stun_pid" ]; then kill "$stun_pid" 2>/dev/null || true; wait "$stun_pid" 2>/dev/null || true; fi
  if [ -n "$turn_pid" ]; then kill "$turn_pid" 2>/dev/null || true; wait "$turn_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
Tests/Servers/make_pki.sh "$work" >/dev/null
# The anti-cheat batches are decoded with flatc's Python output of the library's schemas, which the build made.
export TAV_FLATBUFFERS_PYTHON_DIR="$tree/generated/python"
# The library leaves loopback out of its media candidates, so the media server listens on the machine's first other
# IPv4 address, for the players' RTC room.
media_address="$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -m1 -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' || true)"
/usr/bin/python3 Tests/Backend/backend.py --cert "$work/server.pem" --key "$work/server.key" \
  --port-file "$work/backend.port" --client-id sample-client --client-secret sample-secret \
  --media-address "${media_address:-127.0.0.1}" --public-host localhost &
backend_pid=$!
for _ in $(seq 1 300); do [ -s "$work/backend.port" ] && break; sleep 0.05; done
[ -s "$work/backend.port" ] || { echo "run-sample: the local backend did not start" >&2; exit 1; }
port="$(cat "$work/backend.port")"
# Two STUN servers beside the backend, for the players' P2P connection and player1's NAT type.
/usr/bin/python3 Tests/Servers/stun_responder.py --port-file "$work/stun.port" --lifetime 3600 &
stun_pid=$!
for _ in $(seq 1 300); do [ -s "$work/stun.port" ] && break; sleep 0.05; done
[ -s "$work/stun.port" ] || { echo "run-sample: the STUN responder did not start" >&2; exit 1; }
read -r stun_a stun_b < "$work/stun.port"
# The relay the product names for P2P (coturn), under the shared secret the backend's TURN credentials are made
# with; without one the library's built-in relay host, which never resolves, would be asked.
turn_port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
turnserver -n --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 --listening-port="$turn_port" \
  --min-port=$((turn_port + 1)) --max-port=$((turn_port + 20)) --use-auth-secret \
  --static-auth-secret="${TAV_TEST_TURN_SECRET:-tav-test-turn-secret}" --realm=tav.test --allow-loopback-peers \
  --no-tls --no-dtls --no-cli --fingerprint --no-multicast-peers --simple-log --log-file="$work/turn.log" \
  --pidfile="$work/turn.pid" --db="$work/turndb" </dev/null >/dev/null 2>&1 &
turn_pid=$!
# A demo account of the backend; the sample keeps its persistent login in the run's own data folder, so the second
# run logs in by persistent auth where the first used the password.
password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
demo="$(curl -s --cacert "$work/ca.pem" -X POST "https://127.0.0.1:$port/control/accounts" \
  -d "{\"username\":\"demo@example.com\",\"password\":\"$password\",\"display_name\":\"Demo\",\"offline\":true}" \
  | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["accountId"])')"
# The player the sample looks up.
curl -s --cacert "$work/ca.pem" -X POST "https://127.0.0.1:$port/control/accounts" \
  -d '{"username":"player2@example.com","password":"unused","display_name":"player2"}' >/dev/null
# The backend's client tokens name the sample's product, so the product user's id token verifies against it.
curl -s --cacert "$work/ca.pem" -X POST "https://127.0.0.1:$port/control/tavauth/client" \
  -d '{"product_id":"sample-product","sandbox_id":"sample-sandbox"}' >/dev/null
# The commerce scenario: an ownership check that finds the sword missing is followed by the purchase of the sword
# and a potion.
curl -s --cacert "$work/ca.pem" -X POST "https://127.0.0.1:$port/control/ecommerce/settings" \
  -d '{"grant_after_check":{"namespace":"sample-sandbox","items":["sword","potion"]}}' >/dev/null
# The mods scenario: two mods offered for the sample's sandbox.
curl -s --cacert "$work/ca.pem" -X PUT "https://127.0.0.1:$port/control/mods" -d '{"sandboxId":"sample-sandbox","mods":[
  {"title":"Lanterns","namespace":"sample-sandbox","itemId":"lanterns","artifactId":"lanterns-pc",
   "offerId":"offer-lanterns","modVersion":"1.2"},
  {"title":"Night Sky","namespace":"sample-sandbox","itemId":"night-sky","artifactId":"night-sky-pc",
   "offerId":"offer-night-sky","modVersion":"0.9"}]}' >/dev/null
# An achievement for the sample's product user to unlock.
curl -s --cacert "$work/ca.pem" -X PUT "https://127.0.0.1:$port/control/achievements/sample-deployment" -d '{"definitions":[
  {"name":"sample-first-login","hidden":false,"statThresholds":{},
   "unlockedDisplayName":{"default":"Welcome aboard"},"unlockedDescription":{"default":"Logged in once"},
   "lockedDisplayName":{"default":"Welcome?"},"lockedDescription":{"default":"Log in"},
   "unlockedIconId":{"default":""},"lockedIconId":{"default":""},"flavorText":{"default":""}}]}' >/dev/null
# The stat the sample's players ingest, summed, and the leaderboard ranking them by it.
curl -s --cacert "$work/ca.pem" -X PUT "https://127.0.0.1:$port/control/stats/sample-deployment" \
  -d '[{"name":"sample-score","aggregation":"SUM"}]' >/dev/null
curl -s --cacert "$work/ca.pem" -X PUT "https://127.0.0.1:$port/control/leaderboards/sample-deployment" -d '[
  {"name":"sample-ranks","rankBy":{"stat":"sample-score","aggregation":"SUM"},
   "start":"2020-01-01T00:00:00.000Z","end":"2099-01-01T00:00:00.000Z"}]' >/dev/null
# The product's message of the day, published as a title file sealed with the sample's encryption key.
curl -s --cacert "$work/ca.pem" -X PUT "https://127.0.0.1:$port/control/titlestorage" \
  -d '{"path":"deployment/sample-deployment/titlestorage/motd.txt","text":"Welcome to the sample, traveller!",
  "tags":["news"],"key":"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}' >/dev/null
# The rate limits of the operations the sample calls, as a product's configuration gives them: an operation the
# configuration does not name still runs, under its service's limit, but the SDK warns of it.
rate_limits=""
while read -r service operations; do
  names="$(printf '"%s",' $operations)"
  rate_limits+="\"RateLimiter.$service.Sample\":{\"MessageCount\":300,\"TimeIntervalInSeconds\":60,"
  rate_limits+="\"Operation\":[${names%,}]},"
done <<'LIMITS'
AchievementsClient QueryDefinitions UnlockAchievements
AntiCheatServer SendClientMessage
AuthClient GenerateUserAuth
ConnectClient CreateAccount LoginAccount QueryProductUserIdMappings VerifyIdToken
CustomInvitesClient SendCustomInvite
DataStorageClient QueryFileList QueryFile ReadFile WriteFile
EComClient Checkout QueryEntitlement QueryOffer QueryOwnershipToken QueryOwnership RedeemEntitlements
ModsClient EnumerateMods
FriendClient QueryFriends
LeaderboardsClient QueryLeaderboardRanks
LobbyClient CreateLobby DestroyLobby FindLobby JoinLobby LeaveLobby SendLobbyInvite UpdateLobby
PresenceClient SetPresence
ProgressionSnapshotClient SubmitSnapshot
ReportsClient SendPlayerBehaviorReport
SanctionsClient QueryActivePlayerSanctions
SessionsClient DestroySession EndSession FindSession JoinSession RegisterPlayers StartSession UpdateSession
StatsClient IngestStat QueryStats
TitleStorageClient QueryFile ReadFile
UserInfoClient QueryUserInfoByDisplayName QueryUserInfoByExternalAccount QueryUserInfo
ZIMClient CreateUser RequestPermissions
LIMITS
# The product configuration: the messaging channel the unlock is pushed over, the push connection the friends
# scenario's updates come over, analytics towards the backend's sink, whose summary the sample prints on exit, the
# rate limits, and the media service's domain: the backend's URLs name it "localhost" (loopback's own names), so the
# media server's control channel can be a host named for its region under that domain, as the media service's are.
# With chromium (below) the product names its purchase page and its social overlay page on the backend; the social
# page's address carries an exchange code and the player's account id.
ecom_config=""
if command -v "${TAV_OVERLAY_CHROMIUM:-chromium}" >/dev/null 2>&1; then
  ecom_config="\"EComClient\":{\"PurchaseVellIdUrl\":\"https://localhost:$port/purchase\"},"
  ecom_config+="\"UIClient\":{\"FriendsURL\":\"https://localhost:$port/social\"},"
  ecom_config+="\"UIClient.SocialURLQueryParamNames\":{\"ExchangeCode\":\"code\",\"UserId\":\"accountId\"},"
fi
curl -s --cacert "$work/ca.pem" -X PUT "https://127.0.0.1:$port/control/product-document" \
  -d "{\"client\":{${rate_limits}${ecom_config}\"Messaging.Stomp\":{\"Url\":\"wss://localhost:$port/stomp/ws\"},\
\"Messaging.VellConnect\":{\"Url\":\"wss://localhost:$port/push/ws\"},\
\"SDKAnalytics\":{\"BaseUrl\":\"https://localhost:$port/\"},\
\"LibRtc\":{\"MediaDomain\":\"localhost\"},\
\"P2PClient\":{\"IceServers\":[\"stun:127.0.0.1:$stun_a\",\"stun:127.0.0.1:$stun_b\",\"turn:127.0.0.1:$turn_port\"],\
\"NetworkAddressAllowList\":[\"127.0.0.1\"]}}}" >/dev/null
# The RTC room's and the voice lobby's media server: its control channel on the backend under a host named for the
# region us-east-1 ("use1") below the media domain, which the library reports in its RTC analytics (after a port the
# URL's form wants a query).
media_url="wss://signaling-service-sample.use1.localhost:$port/rtc/sample-deployment/media/a?region=use1"
curl -s --cacert "$work/ca.pem" -X POST "https://127.0.0.1:$port/control/rtc" -d "{\"clientBaseUrl\":\"$media_url\"}" \
  >/dev/null
# The friends scenario: two players; before each run the backend is told to have player1 invite player2 and player2
# accept once both push connections are up.
control() { curl -s --cacert "$work/ca.pem" -X "$1" "https://127.0.0.1:$port$2" -d "$3"; }
account_id() { python3 -c 'import json,sys; print(json.load(sys.stdin)["accountId"])'; }
player1_password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
player2_password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
player1="$(control POST /control/accounts \
  "{\"username\":\"player1\",\"password\":\"$player1_password\",\"display_name\":\"Player One\"}" | account_id)"
player2="$(control POST /control/accounts \
  "{\"username\":\"player2\",\"password\":\"$player2_password\",\"display_name\":\"Player Two\"}" | account_id)"
# The Steam scenario: the Steam user the test runtime has logged on, its friends and a blocked player, the client
# telling of the user coming online now and then, and its text filter turning "player" into asterisks; the backend
# account linked to that Steam user.
steam_user=76561197960287931
cat > "$work/steam.script" <<STEAM
user $steam_user
friend 76561197960287932 3 1 Steam Friend One
friend 76561197960287933 3 3 Steam Friend Two
friend 76561197960287934 1 1 Blocked Player
announce 4 50
filter player ******
STEAM
steam_password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
control POST /control/accounts "{\"username\":\"steamplayer\",\"password\":\"$steam_password\",\
\"display_name\":\"Steam Player\",\"external\":{\"steam\":\"$steam_user\"}}" >/dev/null
# The demo player, the two players and the rival (its Apple account) have played before: each has its product user
# already, so Connect logs them in rather than first answering that it knows none (the sample still creates one for an
# account that has none).
for linked in "vaverazid $demo" "vaverazid $player1" "vaverazid $player2" "apple sample-rival"; do
  read -r provider id <<<"$linked"
  control POST /control/tavauth/users "{\"provider\":\"$provider\",\"id\":\"$id\"}" >/dev/null
done
# With chromium, the real-browser overlay host: signed by a code-signing root of this run (TAV_CODE_SIGNING_ROOTS),
# found through OverlayPath in the run's registry, and trusting the backend's own key only. The
# sample then logs in through the desktop cross-play service's login page and buys through the purchase page.
overlay_args=()
trust="$work/ca.pem"
if command -v "${TAV_OVERLAY_CHROMIUM:-chromium}" >/dev/null 2>&1; then
  mkdir -p "$work/overlay"
  Tests/Scripts/sign-overlay-host.sh "$tree"/OverlayHosts/Chromium/tav_chromium_host.so "$work/overlay"
  export TAV_CODE_SIGNING_ROOTS="$work/overlay/signing/root.pem"
  XDG_CONFIG_HOME="$work/config" OverlayHosts/tavsdk-register-overlay "$work/overlay" >/dev/null
  pin="$(openssl x509 -in "$work/server.pem" -pubkey -noout | openssl pkey -pubin -outform der \
    | openssl dgst -sha256 -binary | base64)"
  export TAV_OVERLAY_CERT_PINS="$pin"
  # The portal login is offered to the desktop cross-play runtime first: here its bootstrapper started the service
  # (TAV_SESSION_STARTUPINFO, TAV_SESSION_GUID), which is installed and listening as SOFTWARE\Vell Games\TAV\
  # MainService's "Path" (a file) and "Port" say: the backend's desktop service, whose login page signs the demo
  # account in again.
  desktop_port="$(control POST /control/desktop "{\"accountId\":\"$demo\"}" \
    | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["port"])')"
  : > "$work/desktop-service"
  export TAV_SESSION_STARTUPINFO="1,SUCCESS,0"
  TAV_SESSION_GUID="$(/usr/bin/python3 -c 'import uuid; print(uuid.uuid4())')"
  export TAV_SESSION_GUID
  /usr/bin/python3 - "$work/config/tavsdk/registry/software/vell%0020games/tav/mainservice" "$work/desktop-service" \
    "$desktop_port" <<'REGISTRY'
import os, struct, sys
key, path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(key, mode=0o700, exist_ok=True)
with open(os.path.join(key, ".values"), "w", encoding="ascii") as out:
    out.write("path\t1\t%s\n" % (path + "\0").encode("utf-16-le").hex())
    out.write("port\t4\t%s\n" % struct.pack("<I", port).hex())
REGISTRY
  overlay_args=("Overlay=chromium")
else
  echo "run-sample: chromium is not installed: no overlay, so no portal login and no checkout page" >&2
fi
# The child-safety scenario: the backend answers a request for "chat" as the parent, a second later.
control PUT /control/zim/parent '{"answers":{"chat":"GRANTED"},"delay":1.0}' >/dev/null
# What the overlay's pages logged to the backend during a run (the social page logs each friend it is shown), after
# the lines of earlier runs.
print_page_log() {
  curl -s --cacert "$work/ca.pem" "https://127.0.0.1:$port/control/overlay/pages" | /usr/bin/python3 -c '
import json, sys
seen_file = sys.argv[1]
try:
    seen = int(open(seen_file).read())
except (OSError, ValueError):
    seen = 0
reports = json.load(sys.stdin)
for report in reports[seen:]:
    if isinstance(report, dict) and isinstance(report.get("log"), str):
        print("Overlay page %s: %s" % (report.get("page", "?"), report["log"]))
open(seen_file, "w").write(str(len(reports)))
' "$work/page-log.seen"
}
# The audio devices are files (TAV_AUDIO_BACKEND=file:): the capture device loops one second of a 440 Hz tone at
# -12 dBFS, which player1 speaks into the voice lobby's room.
mkdir -p "$work/audio"
/usr/bin/python3 Tests/Scripts/write-tone.py "$work/audio/capture.wav"
export TAV_AUDIO_BACKEND="file:$work/audio"
for run in first next; do
  echo "--- $run run"
  # The lobby service gives the voice lobby a room at the media server.
  control POST /control/lobby-socket/room "{\"lobbyId\":\"sample-voice\",\"clientBaseUrl\":\"$media_url\"}" >/dev/null
  control POST /control/friends "{\"action\":\"remove\",\"a\":\"$player1\",\"b\":\"$player2\",\"silent\":true}" >/dev/null
  control POST /control/friends \
    "{\"action\":\"invite\",\"a\":\"$player1\",\"b\":\"$player2\",\"when\":\"connected\",\"delay\":0.5}" >/dev/null
  control POST /control/friends \
    "{\"action\":\"accept\",\"a\":\"$player1\",\"b\":\"$player2\",\"when\":\"connected\",\"delay\":0.5}" >/dev/null
  # With chromium, player1's social page invites player2 once it sees player1 in a lobby.
  if [ "${#overlay_args[@]}" -gt 0 ]; then
    control POST /control/overlay/social/intent "{\"accountId\":\"$player1\",\"when\":\"lobby\",\
\"intent\":{\"feature\":\"game\",\"name\":\"game-invite\",\"payload\":{\"id\":\"$player2\"}}}" >/dev/null
  fi
  status=0
  TAV_SAMPLE_STEAM_RUNTIME="$tree/Runtimes/Steam/full/steam_api64.dll" \
  TAV_TEST_STEAM_SCRIPT="$work/steam.script" \
  XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" SSL_CERT_FILE="$trust" "$tree"/tav_sample \
    "SDKConfigUrl=https://localhost:$port" "DemoUser=demo@example.com" "DemoPassword=$password" \
    "LookupUser=player2" "Player1Password=$player1_password" "Player2Password=$player2_password" \
    "CacheDir=$work/cache" "SteamPlayer=steamplayer" "SteamPlayerPassword=$steam_password" \
    "ProtectionRuntime=$(ls "$tree"/Runtimes/Protection/*.so)" "${overlay_args[@]}" || status=$?
  print_page_log
  [ "$status" -eq 0 ] || exit "$status"
done
