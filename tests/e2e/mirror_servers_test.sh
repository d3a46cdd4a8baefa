#!/usr/bin/env bash
# The same release from nginx (plain, and TLS with HTTP/2 offered and a
# certificate of the project's own authority, trusted through --ca-file),
# Apache, lighttpd, Caddy and busybox httpd (Debian's packages, each started
# here on loopback with its own config), and from nginx behind a proxy with the
# manners of object stores (several ranges answered whole or only the first
# one, .json gzipped), through a relay that counts the bytes on the wire: a
# fresh install, a repair, a resumed download and a delta update all end with
# the release's folder, and the delta costs at most 5 % of the whole files on
# every server. The bytes of each server are printed at the end.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/web-servers.sh"
EDIT="$LAUNCHER_BINARY_DIR/tests/edit_file"
RELAY="$LAUNCHER_SOURCE_DIR/tests/e2e/lib/counting-relay.mjs"
STORE_PROXY="$LAUNCHER_SOURCE_DIR/tests/e2e/lib/object-store-proxy.mjs"
[[ -x $EDIT ]] || fail "edit_file not built"
for b in /usr/sbin/apache2 /usr/sbin/lighttpd /usr/bin/caddy; do [[ -x $b ]] || fail "$b missing (scripts/install-deps.sh)"; done
busybox httpd --help >/dev/null 2>&1 || fail "busybox httpd missing"

new_workspace
RELAY_PID=""
PROXY_PID=""
proxy_stop() {
  if [[ -n $PROXY_PID ]]; then
    kill "$PROXY_PID" 2>/dev/null || true
    wait "$PROXY_PID" 2>/dev/null || true
    PROXY_PID=""
  fi
}
relay_stop() {
  if [[ -n $RELAY_PID ]]; then
    kill "$RELAY_PID" 2>/dev/null || true
    wait "$RELAY_PID" 2>/dev/null || true
    RELAY_PID=""
  fi
}
cleanup() {
  relay_stop
  proxy_stop
  web_stop
  remove_workspace
}
trap cleanup EXIT
# Servers that drop root read the release as "nobody".
chmod 755 "$tmp"

player() { export APPDATA="$1.appdata" LOCALAPPDATA="$1.localappdata"; }

v1=$tmp/v1
mkdir -p "$v1/data" "$v1/maps"
head -c 16777216 /dev/urandom >"$v1/data/world.pak"
head -c 6291456 /dev/urandom >"$v1/maps/coast.pak"
printf 'engine\n' >"$v1/engine.cfg"
head -c 70001 /dev/urandom >"$v1/maps/small.map"
cp -a "$v1" "$tmp/v2"
"$EDIT" "$tmp/v2/data/world.pak" --permille 10 --places 4 --seed 7 || fail "edit world.pak"
"$EDIT" "$tmp/v2/maps/coast.pak" --permille 10 --places 4 --seed 8 || fail "edit coast.pak"
printf 'engine 2\n' >"$tmp/v2/engine.cfg"
whole=$(($(stat -c %s "$tmp/v2/data/world.pak") + $(stat -c %s "$tmp/v2/maps/coast.pak") + 9))

pub=$(publish_release "$v1" "$tmp/web/v1" "$tmp/keys")
"$ADMIN" publish --game "$tmp/v2" --out "$tmp/web/v2" --key "$tmp/keys/manifest.key" --version 2 >/dev/null ||
  fail "publish v2"
chmod -R a+rX "$tmp/web"

# The project's own certificate authority and the TLS server's certificate.
pki=$tmp/pki
mkdir -p "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Mirror Test Project CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$pki/ca-key.pem" -out "$pki/ca.pem" >/dev/null 2>&1 || fail "CA certificate"
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$pki/server-key.pem" -out "$pki/server.csr" \
  >/dev/null 2>&1 || fail "server key"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca-key.pem" -CAcreateserial -days 1 \
  -extfile <(printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n') \
  -out "$pki/server.pem" >/dev/null 2>&1 || fail "server certificate"
export WEB_TLS_CERT=$pki/server.pem WEB_TLS_KEY=$pki/server-key.pem

# mirror_start KIND: the server (and the object-store proxy) of KIND; sets
# UP_PORT (what the relay forwards to), scheme and tls (the sync options).
mirror_start() {
  local kind=$1 server=$1 mode=""
  case $kind in
    s3-whole) server=nginx mode=whole ;;
    s3-first) server=nginx mode=first ;;
  esac
  web_serve "$server" "$tmp/web" "$tmp/server-$kind" || fail "$kind did not start"
  UP_PORT=$WEB_PORT scheme=http tls=()
  if [[ $kind == nginx-tls ]]; then
    scheme=https tls=(--ca-file "$pki/ca.pem")
    # The server offers HTTP/2; the launcher speaks HTTP/1.1 to it.
    openssl s_client -connect "127.0.0.1:$WEB_PORT" -alpn h2,http/1.1 </dev/null 2>/dev/null |
      grep -q "ALPN protocol: h2" || fail "nginx-tls does not offer HTTP/2"
  fi
  if [[ -n $mode ]]; then
    rm -f "$tmp/proxy.port"
    node "$STORE_PROXY" "$WEB_PORT" "$tmp/proxy.port" "$mode" "$tmp/proxy-$kind.log" &
    PROXY_PID=$!
    for _ in $(seq 1 100); do [[ -s $tmp/proxy.port ]] && break; sleep 0.05; done
    [[ -s $tmp/proxy.port ]] || fail "the object-store proxy did not start"
    UP_PORT=$(cat "$tmp/proxy.port")
  fi
}

# relay_start [BYTES_PER_SECOND]: the counting relay in front of the mirror; sets url.
relay_start() {
  rm -f "$tmp/relay.port"
  node "$RELAY" "$UP_PORT" "$tmp/relay.port" "$tmp/relay.count" "${1:-0}" &
  RELAY_PID=$!
  for _ in $(seq 1 100); do [[ -s $tmp/relay.port ]] && break; sleep 0.05; done
  [[ -s $tmp/relay.port ]] || fail "the relay did not start"
  url="$scheme://127.0.0.1:$(cat "$tmp/relay.port")"
}

# Bytes delivered through the relay so far.
wire() { cat "$tmp/relay.count"; }

summary=()
for kind in nginx nginx-tls apache lighttpd caddy busybox s3-whole s3-first; do
  mirror_start "$kind"
  relay_start
  c=$tmp/$kind

  # Fresh install of v2.
  player "$c-fresh"
  sync_ok "$c-fresh.log" --source "$url/v2" --dir "$c-fresh" --key "$pub" "${tls[@]}"
  same_tree "$tmp/v2" "$c-fresh"

  # Repair: one byte of a large file damaged.
  damage "$c-fresh/data/world.pak" 5000000
  sync_ok "$c-repair.log" --source "$url/v2" --dir "$c-fresh" --key "$pub" "${tls[@]}"
  same_tree "$tmp/v2" "$c-fresh"

  # Delta: v1 installed, then v2.
  player "$c-delta"
  sync_ok "$c-v1.log" --source "$url/v1" --dir "$c-delta" --key "$pub" "${tls[@]}"
  before=$(wire)
  sync_ok "$c-delta.log" --source "$url/v2" --dir "$c-delta" --key "$pub" "${tls[@]}"
  delta=$(($(wire) - before))
  same_tree "$tmp/v2" "$c-delta"
  no_temp_files "$c-delta"
  has_line "$c-delta.log" "Дельта-обновление data/world.pak: по сети"
  has_line "$c-delta.log" "Дельта-обновление maps/coast.pak: по сети"
  if [[ $kind == s3-* ]]; then
    # The proxy did change answers: the manifests came gzipped, and the
    # delta's requests for several ranges were cut (once: the mirror is then
    # asked for one range at a time).
    has_line "$tmp/proxy-$kind.log" "gzip /v2/game/manifest.json"
    has_line "$tmp/proxy-$kind.log" "ranges /v2/releases/"
  fi
  echo "$kind: delta update $delta bytes on the wire, whole files $whole bytes"
  ((delta * 100 <= whole * 5)) || fail "$kind: the delta sent $delta bytes, more than 5% of $whole"

  # Resume: a fresh install of v2 killed (SIGKILL) half way through a
  # slow link, then run again: only the rest crosses the wire.
  relay_stop
  relay_start 4194304
  player "$c-resume"
  "$ADMIN" sync --source "$url/v2" --dir "$c-resume" --key "$pub" "${tls[@]}" --parallel 1 >"$c-stopped.log" 2>&1 &
  admin=$!
  for _ in $(seq 1 400); do
    [[ -f $c-resume/data/world.pak.download ]] && (($(stat -c %s "$c-resume/data/world.pak.download") > 4194304)) && break
    sleep 0.025
  done
  kill -KILL "$admin"
  { wait "$admin"; } 2>/dev/null || true
  kept=$(stat -c %s "$c-resume/data/world.pak.download" 2>/dev/null || echo 0)
  ((kept > 0)) || { ls -la "$c-resume" "$c-resume/data" >&2; grep -v progress "$c-stopped.log" | tail -20 >&2; fail "$kind: nothing kept of the stopped download"; }
  relay_stop
  relay_start
  before=$(wire)
  sync_ok "$c-resume.log" --source "$url/v2" --dir "$c-resume" --key "$pub" "${tls[@]}"
  resumed=$(($(wire) - before))
  same_tree "$tmp/v2" "$c-resume"
  no_temp_files "$c-resume"
  echo "$kind: resumed install $resumed bytes on the wire after $kept bytes kept, whole files $whole bytes"
  ((resumed + kept <= whole + whole * 5 / 100)) || fail "$kind: the resumed install sent $resumed bytes"

  relay_stop
  proxy_stop
  web_stop
  summary+=("$(printf '%-10s delta %9d B (%4s %%)   resume %9d B + %9d B kept' "$kind" "$delta" \
    "$(awk -v d="$delta" -v w="$whole" 'BEGIN { printf "%.1f", d * 100 / w }')" "$resumed" "$kept")")
done
echo "bytes on the wire per server (whole files $whole bytes):"
printf '  %s\n' "${summary[@]}"
echo "mirror_servers_test: ok"
