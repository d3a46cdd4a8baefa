#!/usr/bin/env bash
# The real launcher window under Xvfb against an update address whose news
# and changelog never end (any origin may read them): the launcher's own
# fetch of each stops at its limit and is closed, the page does not fetch
# them again, and the web process stays small.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

SERVER_PID=""
session_begin
session_on_exit '[[ -z $SERVER_PID ]] || kill "$SERVER_PID" 2>/dev/null'

served="$T/served.log"
: >"$served"
node "$here/lib/endless-feed-server.mjs" "$served" >"$T/port" &
SERVER_PID=$!
for _ in $(seq 1 50); do [[ -s $T/port ]] && break; sleep 0.1; done
port=$(cat "$T/port")
[[ -n $port ]] || fail "the feed server did not start"

pub=$("$ADMIN" keygen --out "$T/keys") || fail "keygen"
launcher=$(build_launcher_for "http://127.0.0.1:$port" "$pub" "Endless Realm" 900 600)
work=$(make_workdir "$T" "$T/client")
x_start 1280x900
launcher_start "$launcher" "$work" "$T/run.log"
x_window "Endless Realm" 30 >/dev/null || fail "no window"
wait_for_line "$T/run.log" 'Страница загружена' 30 || fail "the page did not boot"

# Each feed: one request, the launcher's, closed by it before the boot; the
# page, booted without the documents, asks for neither.
sleep 2
for feed in news changelog; do
  opened=$(grep -c "^open /updater/$feed.json$" "$served" || true)
  closed=$(grep -c "^close /updater/$feed.json " "$served" || true)
  [[ $opened == 1 && $closed == 1 ]] ||
    fail "$feed: $opened requests, $closed closed, not 1 and 1: $(cat "$served")"
done
# What the server could hand over: the limit plus what loopback buffers.
while read -r _ path bytes; do
  echo "$path: $bytes bytes sent"
  ((bytes < 32 * 1024 * 1024)) || fail "$path: $bytes bytes sent"
done < <(grep '^close ' "$served")

# The web process (a child of the launcher) has not grown.
kb=0
for child in $(pgrep -P "$LAUNCHER_PID"); do
  if [[ $(cat "/proc/$child/comm" 2>/dev/null) == WebKitWebProces* ]]; then
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$child/status")
  fi
done
((kb > 0)) || fail "no web process found"
echo "web process: $((kb / 1024)) MiB resident"
((kb < 1024 * 1024)) || fail "the web process holds $((kb / 1024)) MiB"
kill -0 "$LAUNCHER_PID" || fail "the launcher has gone"
launcher_stop

# --- a page that tries every way to reach the server ---------------------------
record_opened "$T/opened.txt"
page=$(cat <<HTML
<!doctype html><html><head><meta charset="utf-8"></head><body><h1>Probe</h1>
<script>
var base = 'http://127.0.0.1:$port/page-probe';
function tell(what) { window.ipc.postMessage(JSON.stringify({ cmd: 'open_url', url: 'https://probe.example/' + what })); }
window.LauncherUI = {
  boot: function () {
    fetch(base + '-fetch').then(function () { tell('fetched'); }, function () { tell('fetch-refused'); });
    var x = new XMLHttpRequest();
    x.onload = function () { tell('xhr-loaded'); };
    x.onerror = function () { tell('xhr-refused'); };
    try { x.open('GET', base + '-xhr'); x.send(); } catch (e) { tell('xhr-refused'); }
    try { new EventSource(base + '-events').onerror = function () { tell('events-refused'); }; } catch (e) { tell('events-refused'); }
  },
  applyPatch: function () {}
};
</script></body></html>
HTML
)
preview=$(preview_setup "$work" "Probe Realm" 600 400 "$page")
launcher_start "$LAUNCHER_BINARY_DIR/launcher" "$work" "$T/preview.log" --preview "$preview"
x_window "Probe Realm" 30 >/dev/null || fail "no preview window"
for what in fetch xhr events; do
  wait_for_line "$T/opened.txt" "https://probe.example/$what-refused" 20 || fail "$what: $(cat "$T/opened.txt" 2>&1)"
done
sleep 0.5
grep -q '^open /page-probe' "$served" && fail "the page reached the server: $(grep '^open /page-probe' "$served")"

echo "window feed limits test passed"
