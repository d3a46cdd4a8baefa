#!/usr/bin/env bash
# Play in the real window while no update source answers: after a completed
# update the installed release starts with the "play anyway" notice; with a
# damaged file it does not start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

game_with_marking_client
serve_release
window_launcher "Test Realm" 1000 700
x_start 1600x1000
read -r px py < <(node "$here/lib/page-boxes.mjs" 1000 700 '#btn-play-game')

# press_play LOG: clicks Play in the launcher's window.
press_play() {
  local wid
  wid=$(x_window "Test Realm" 30) || fail "no window"
  read -r wx wy _ _ < <(x_geometry "$wid")
  xdotool mousemove $((wx + px)) $((wy + py)) click 1 mousemove 5 5
}
wait_played() {
  for _ in $(seq 1 $(($1 * 10))); do [[ -f $T/played.txt ]] && return 0; sleep 0.1; done
  return 1
}

# 1. With the source up, Play updates the fresh folder and starts the client.
launcher_start "$launcher" "$work" "$T/run1.log"
press_play
wait_played 60 || fail "Play did not start the game client after the update"
launcher_stop
rm -f "$T/played.txt"

# 2. Every source down: Play starts the installed release with the notice.
nginx_stop
launcher_start "$launcher" "$work" "$T/run2.log"
wait_for_line "$T/run2.log" "Страница загружена" 30 || fail "the page did not load"
press_play
wait_played 60 || { tail -20 "$T/run2.log" >&2; fail "Play with no source did not start the installed release"; }
grep -q "started in $T/client" "$T/played.txt" || fail "the client ran elsewhere"
wait_for_line "$T/run2.log" "Источники обновлений недоступны" 10 || fail "no line about the missing sources"
# The notice in the player's language (the test's locale gives English or Russian).
grep -qE "Журнал операций: (Play anyway|Играть всё равно):" "$T/run2.log" || fail "no play-anyway notice"
x_shot "${WINDOW_TEST_SHOTS:-$T}/play-anyway.png"
rm -f "$T/played.txt"

# 3. A damaged file: the quick check fails and nothing starts.
damage "$T/client/system/big.bin" 10
press_play
wait_for_line "$T/run2.log" "Запуск без проверки обновления невозможен" 60 ||
  { tail -20 "$T/run2.log" >&2; fail "no refusal with a damaged file"; }
sleep 1
[[ ! -f $T/played.txt ]] || fail "the client started from a damaged folder"
launcher_stop

echo "play anyway in the window: ok"
