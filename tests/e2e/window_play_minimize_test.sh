#!/usr/bin/env bash
# "Minimise the launcher" chosen for the game's start, in the real window under
# Xvfb: Play installs the game and starts the client, the window is minimised
# once the client runs, and comes back when the client exits.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

game_with_held_client
serve_release
window_launcher "Test Realm" 1000 700
launcher_settings 'after_game_start = "minimize"' >/dev/null
x_start 1600x1000

read -r px py < <(node "$here/lib/page-boxes.mjs" 1000 700 '#btn-play-game')
launcher_open "$launcher" "$work" "$T/run.log" "Test Realm"
shown() { x_shown "$wid"; }
shown || fail "the window is not shown at the start"

xdotool mousemove $((wx + px)) $((wy + py)) click 1 mousemove 5 5
for _ in $(seq 1 600); do [[ -s $T/starts.txt ]] && break; sleep 0.1; done
[[ -s $T/starts.txt ]] || fail "Play did not start the client: $(tail -5 "$T/run.log")"
gone=""
for _ in $(seq 1 50); do shown || { gone=1; break; }; sleep 0.1; done
[[ -n $gone ]] || fail "the window was not minimised when the client started"
grep -q 'Клиент игры запущен: окно свёрнуто' "$T/run.log" || fail "the log does not say the window was minimised"
kill -0 "$LAUNCHER_PID" || fail "the launcher ended"

touch "$T/release-client"
wait_for_line "$T/run.log" 'Клиент игры завершился' 10 || fail "the end of the client was not noticed"
back=""
for _ in $(seq 1 100); do shown && { back=1; break; }; sleep 0.1; done
[[ -n $back ]] || fail "the window did not come back when the client exited"
grep -q 'Клиент игры завершился: окно возвращено' "$T/run.log" || fail "the log does not say the window came back"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"
echo "window play minimize test passed"
