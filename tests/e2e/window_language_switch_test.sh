#!/usr/bin/env bash
# A language switch in the real window changes the status line already shown:
# an update fails (the server has no release), its error is on screen in
# English; the header's language menu switches to Greek and the same line is
# drawn again in Greek; back in English it is the English line again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

make_game "$T/game"
pub=$(publish_release "$T/game" "$T/release" "$T/keys")
# The server answers, but holds no release: every update ends in an error.
mkdir -p "$T/empty"
nginx_serve "$T/empty" "$T/nginx"
window_launcher "Test Realm" 1000 700
settings=$(launcher_settings)

boxes=$(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn' 'box:#launcher-bottom-activity' \
  '#lang-dropdown-trigger' click:'#lang-dropdown-trigger' '.lang-dropdown-option[data-lang="el"]' \
  '.lang-dropdown-option[data-lang="en"]' | tr '\n' ' ')
read -r ux uy ax ay aw ah lx ly gx gy ex ey <<<"$boxes"

x_start 1600x1000
launcher_start "$launcher" "$work" "$T/run.log"
wid=$(x_window "Test Realm" 30) || fail "no window"
read -r wx wy _ _ < <(x_geometry "$wid")
wait_for_line "$T/run.log" 'Страница загружена' 30 || fail "the page did not load"
sleep 1
xdotool mousemove $((wx + ux)) $((wy + uy)) click 1 mousemove 5 5
wait_for_line "$T/run.log" 'Ошибка обновления: ' 60 || fail "the update did not fail: $(tail -5 "$T/run.log")"
sleep 1

status_crop="${aw}x${ah}+$((wx + ax))+$((wy + ay))"
# Shoots the window and crops the status line into $1.
status_shot() {
  x_shot "$T/now.png"
  convert "$T/now.png" -crop "$status_crop" +repage "$1"
}
differs() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 || true; }
choose_language() {
  xdotool mousemove $((wx + lx)) $((wy + ly)) click 1
  sleep 0.5
  xdotool mousemove $((wx + $2)) $((wy + $3)) click 1 mousemove 5 5
  for _ in $(seq 1 50); do grep -q "^language = \"$1\"" "$settings" && break; sleep 0.1; done
  grep -q "^language = \"$1\"" "$settings" || fail "the language $1 was not chosen"
  sleep 1
}

status_shot "$T/status-en.png"
cp "$T/now.png" "$shots/language-switch-en.png"
lines_before=$(grep -c 'Ошибка обновления: ' "$T/run.log")

choose_language el "$gx" "$gy"
status_shot "$T/status-el.png"
cp "$T/now.png" "$shots/language-switch-el.png"
changed=$(differs "$T/status-en.png" "$T/status-el.png")
((changed > 100)) || fail "the status line did not change with the language (${changed} pixels differ)"

choose_language en "$ex" "$ey"
status_shot "$T/status-en2.png"
back=$(differs "$T/status-en.png" "$T/status-en2.png")
((back < 20)) || fail "back in English the status line is not the English one (${back} pixels differ)"
# The line was drawn again from what the page holds: no new run or error came in between.
[[ $(grep -c 'Ошибка обновления: ' "$T/run.log") == "$lines_before" ]] || fail "a new error was reported"
grep -q 'Запуск игры' "$T/run.log" && fail "the game was started"

launcher_stop
echo "language switch in the window: ok ($changed pixels of the status line changed; $back after switching back)"
