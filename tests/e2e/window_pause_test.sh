#!/usr/bin/env bash
# Pause in the real window, nginx at 3 MB/s per connection: the update is
# paused at about half of a large file with the page's Pause button, and the
# next press of Update asks nginx only for the rest (a 206 of the missing
# bytes) and installs the right file; the same after the window is closed in
# the middle of the file and the launcher started again; and with nginx
# stopped in the middle of the file, the window waits for the network and
# completes by itself once nginx is back.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

size=33554432  # 32 MiB, about 11 s at 3 MB/s
mkdir -p "$T/game/packs"
printf 'x' >"$T/game/one.txt"
head -c $size /dev/urandom >"$T/game/packs/vast.pak"
NGINX_ACCESS_LOG=1 NGINX_HTTP_EXTRA="limit_rate 3m;" serve_release --no-chunks
access="$T/nginx/logs/access.log"
window_launcher "Pause Realm" 1000 700
partial="$T/client/packs/vast.pak.download"
x_start 1600x1000
read -r ux uy px py <<<"$(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn' \
  'patch:{"updateRunning":true}' '#cancel-download-btn' | tr '\n' ' ')"

# click X Y: a click at page coordinates in the launcher's window.
click() {
  local wid
  wid=$(x_window "Pause Realm" 30) || fail "no window"
  read -r wx wy _ _ < <(x_geometry "$wid")
  xdotool mousemove $((wx + $1)) $((wy + $2)) click 1 mousemove 5 5
}
wait_partial() {
  for _ in $(seq 1 600); do
    [[ $(stat -c %s "$partial" 2>/dev/null || echo 0) -ge $1 ]] && return 0
    sleep 0.1
  done
  fail "the partial download never reached $1 bytes"
}
installed() { cmp -s "$T/client/packs/vast.pak" "$T/game/packs/vast.pak"; }
wait_installed() {
  for _ in $(seq 1 $(($1 * 10))); do installed && return 0; sleep 0.1; done
  return 1
}
vast_requests() { grep -E '"GET /(game|releases/[^/ ]+)/packs/vast.pak ' "$access" | awk '{ print $9, $10 }'; }
# expect_rest_only KEPT: since the log was emptied, one 206 of the missing bytes.
expect_rest_only() {
  [[ $(vast_requests) == "206 $((size - $1))" ]] || fail "not only the rest was asked for: $(vast_requests)"
}
# kept_partial: the partial's length, after checking it is a right prefix with its record.
kept_partial() {
  local kept
  kept=$(stat -c %s "$partial")
  [[ -f $partial.resume ]] || fail "the partial download lost its resume record"
  [[ $kept -lt $size ]] || fail "the file was complete before the pause"
  cmp -s -n "$kept" "$partial" "$T/game/packs/vast.pak" || fail "the kept part differs from the file"
  echo "$kept"
}

# update_to_half_of VERSION: a release VERSION with a new large file, and
# Update pressed until about half of it is in.
update_to_half_of() {
  head -c $size /dev/urandom >"$T/game/packs/vast.pak"
  "$ADMIN" publish --game "$T/game" --out "$T/release" --key "$T/keys/manifest.key" --version "$1" --no-chunks \
    >/dev/null || fail "publish $1"
  click "$ux" "$uy"
  wait_partial $((size / 2))
}

# 1. Pause at about half, then Update again.
launcher_start "$launcher" "$work" "$T/run1.log"
wait_for_line "$T/run1.log" "Страница загружена" 30 || fail "the page did not load"
click "$ux" "$uy"
wait_partial $((size / 2))
x_shot "${WINDOW_TEST_SHOTS:-$T}/downloading.png"
click "$px" "$py"
wait_for_line "$T/run1.log" "Обновление отменено пользователем" 15 || { tail -20 "$T/run1.log" >&2; fail "Pause did not stop the update"; }
x_shot "${WINDOW_TEST_SHOTS:-$T}/paused.png"
kept=$(kept_partial)
[[ ! -e $T/client/packs/vast.pak ]] || fail "a paused file was installed"
: >"$access"
click "$ux" "$uy"
wait_installed 60 || { tail -20 "$T/run1.log" >&2; fail "the resumed update did not install the file"; }
expect_rest_only "$kept"
wait_for_line "$T/run1.log" "Обновление завершено успешно" 15 || fail "the resumed update did not complete"
[[ ! -e $partial ]] || fail "the partial download stayed after the install"
echo "  paused at $kept of $size bytes, the rest in one range request"

# 2. v2 changes the file; the window is closed in the middle of it.
update_to_half_of 2.0.0
wid=$(x_window "Pause Realm" 30) || fail "no window"
launcher_close "$wid" || fail "the window did not close"
kept=$(kept_partial)
installed && fail "a file closed in the middle was installed"
: >"$access"
launcher_start "$launcher" "$work" "$T/run2.log"
wait_for_line "$T/run2.log" "Страница загружена" 30 || fail "the page did not load after the restart"
click "$ux" "$uy"
wait_installed 60 || { tail -20 "$T/run2.log" >&2; fail "the update after the restart did not install the file"; }
expect_rest_only "$kept"
wait_for_line "$T/run2.log" "Прерванные загрузки: продолжаются 1" 5 || fail "the kept partial was not resumed"
echo "  closed at $kept of $size bytes, the rest in one range request after the restart"

# 3. v3; nginx stops in the middle of the file: the window waits for the
# network, and goes on by itself when nginx is back.
update_to_half_of 3.0.0
nginx_stop
wait_for_line "$T/run2.log" "новая попытка через" 30 || { tail -20 "$T/run2.log" >&2; fail "the window did not wait for the network"; }
sleep 1
x_shot "${WINDOW_TEST_SHOTS:-$T}/waiting.png"
: >"$access"
nginx_restart
wait_installed 120 || { tail -20 "$T/run2.log" >&2; fail "the update did not go on after the network came back"; }
wait_for_line "$T/run2.log" "Повторная попытка загрузки после ожидания сети" 5 || fail "no line about the new try"
vast_requests | grep -q '^206 ' || fail "the file did not resume after the drop: $(vast_requests)"
launcher_stop
echo "  nginx stopped in the middle: the window waited and completed"

echo "pause and close keep progress in the window: ok"
