#!/usr/bin/env bash
# The start-up check in the real window: with check_on_start the launcher
# shows what a pending update would cost (files and size) once the mirror is
# chosen, and nginx's access log shows that no game file was fetched; with
# check_on_start = false nothing is asked for.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

make_game "$T/game"
NGINX_ACCESS_LOG=1 serve_release
access="$T/nginx/logs/access.log"
window_launcher "Test Realm" 1000 700
sed -i 's/^check_on_start = false/check_on_start = true/' "$work/config.toml"

# v1 installed (with the launcher's per-user folders), then v2 changes one
# incompressible 3 MiB file.
launcher_env
sync_ok "$T/sync.log" --source "$NGINX_URL" --dir "$T/client" --key "$pub"
head -c 3145728 /dev/urandom >"$T/game/system/big.bin"
"$ADMIN" publish --game "$T/game" --out "$T/release" --key "$T/keys/manifest.key" --version 2.0.0 >/dev/null ||
  fail "publish v2"
: >"$access"

x_start 1600x1000
launcher_start "$launcher" "$work" "$T/run1.log"
x_window "Test Realm" 30 >/dev/null || fail "no window"
shown=""
for _ in $(seq 1 300); do
  shown=$(grep -oE "Журнал операций: (Update available: 1 file, 3.00 MB to download|Доступно обновление: 1 файл, к загрузке 3.00 MB)" \
    "$T/run1.log" | head -1) && break
  sleep 0.1
done
[[ -n $shown ]] || { tail -20 "$T/run1.log" >&2; fail "the start-up check did not show the pending update"; }
x_shot "${WINDOW_TEST_SHOTS:-$T}/startup-check.png"
grep -qE '"GET /game/manifest.json ' "$access" || fail "the manifest was not fetched"
game_gets=$(grep -E '"GET /game/' "$access" | grep -vE '"GET /game/manifest\.(json|sig) ' || true)
[[ -z $game_gets ]] || fail "the start-up check fetched game files: $game_gets"
[[ $(sha256sum <"$T/client/system/big.bin") != $(sha256sum <"$T/game/system/big.bin") ]] ||
  fail "the file was updated"
launcher_stop

# Switched off: no manifest is asked for at start.
sed -i 's/^check_on_start = true/check_on_start = false/' "$work/config.toml"
: >"$access"
launcher_start "$launcher" "$work" "$T/run2.log"
x_window "Test Realm" 30 >/dev/null || fail "no window on the second start"
wait_for_line "$T/run2.log" "Страница загружена" 30 || fail "the page did not load"
sleep 5
if grep -q 'manifest' "$access"; then fail "check_on_start = false still fetched the manifest"; fi
launcher_stop

echo "start-up check in the window: ok"
