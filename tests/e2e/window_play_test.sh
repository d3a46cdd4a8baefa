#!/usr/bin/env bash
# After Play, in the real window under Xvfb: Play pressed again and again while
# the game client runs starts one client, and the Play button shows the
# running state until the client ends, then the ready state again; the
# project's `game_args` and the player's extra arguments (split as a shell
# splits words) reach the client and the log shows the command line; with
# "close" chosen for the start, the launcher ends once the client has started.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

# --- a client that notes each start with its arguments and runs until told ---
game_with_held_client
serve_release

window_launcher "Test Realm" 1000 700
sed -i 's|^game_exe = .*|&\ngame_args = ["-windowed", "--realm=Velmora Nord"]|' "$work/config.toml"
settings_dir="$T/appdata/OrvaneLauncher"
mkdir -p "$settings_dir"
write_settings() {
  cat >"$settings_dir/launcher_settings.toml" <<TOML
max_parallel_downloads = 4
cache_in_appdata = true
language = "en"
after_game_start = "$1"
game_arguments = "-fps 144 'a b' \"c\\\\\\\\d\""
TOML
}
write_settings stay
x_start 1600x1000

read -r px py pw ph < <(node "$here/lib/page-boxes.mjs" 1000 700 'box:#btn-play-game')
play_crop() { echo "${pw}x${ph}+$((wx + px))+$((wy + py))"; }
click_play() { xdotool mousemove $((wx + px + pw / 2)) $((wy + py + ph / 2)) click 1 mousemove 5 5; }
# How many pixels of the Play button differ from the picture in $1.
play_differs_from() {
  x_shot "$T/now.png"
  convert "$T/now.png" -crop "$(play_crop)" +repage "$T/play-now.png"
  compare -metric AE -fuzz 10% "$1" "$T/play-now.png" null: 2>&1 || true
}

# --- Play, then Play again while the client runs ---------------------------
launcher_start "$launcher" "$work" "$T/run1.log"
wid=$(x_window "Test Realm" 30) || fail "no window"
read -r wx wy _ _ < <(x_geometry "$wid")
wait_for_line "$T/run1.log" 'Страница загружена' 30 || fail "the page did not load"
sleep 1
x_shot "$shots/play-ready.png"
convert "$shots/play-ready.png" -crop "$(play_crop)" +repage "$T/play-ready.png"
# The settings dialog as the web engine of the window draws it (its select boxes included).
read -r sx sy sw sh < <(node "$here/lib/page-boxes.mjs" 1000 700 'box:#settings-btn-launcher')
xdotool mousemove $((wx + sx + sw / 2)) $((wy + sy + sh / 2)) click 1 mousemove 5 5
sleep 1
x_shot "$T/settings.png"
convert "$T/settings.png" -crop "1000x700+$wx+$wy" +repage "$shots/settings-window.png"
xdotool key Escape
sleep 0.5

click_play
for _ in $(seq 1 600); do [[ -s $T/args.txt ]] && break; sleep 0.1; done
[[ -s $T/args.txt ]] || fail "Play did not start the game client: $(tail -5 "$T/run1.log")"
# The page shows the running state: the button is no longer the ready one.
running=""
for _ in $(seq 1 50); do
  d=$(play_differs_from "$T/play-ready.png")
  [[ $d != 0 ]] && { running=1; break; }
  sleep 0.1
done
[[ -n $running ]] || fail "the Play button does not show the running state"
cp "$T/now.png" "$shots/play-running.png"
for _ in 1 2 3 4 5; do click_play; sleep 0.3; done
sleep 1
[[ $(count_lines "$T/starts.txt" start) == 1 ]] || fail "Play pressed while the client runs started $(count_lines "$T/starts.txt" start) clients"
(($(grep -c 'Запуск игры:' "$T/run1.log") == 1)) || fail "the launcher tried more than one start"
# Still running: the button still differs from the ready one.
[[ $(play_differs_from "$T/play-ready.png") != 0 ]] || fail "the running state went away while the client runs"

# --- the arguments, whole and in order, and the command line in the log -----
expected=$'[-windowed]\n[--realm=Velmora Nord]\n[-fps]\n[144]\n[a b]\n[c\\d]'
[[ $(cat "$T/args.txt") == "$expected" ]] || fail "the client got: $(cat "$T/args.txt")"
grep -qF "Командная строка клиента: $T/client/bin/client.sh -windowed '--realm=Velmora Nord' -fps 144 'a b' 'c\\d'" "$T/run1.log" ||
  fail "the log does not show the command line: $(grep 'Командная строка' "$T/run1.log")"

# --- the client ends: the ready state is back, and Play starts again --------
touch "$T/release-client"
wait_for_line "$T/run1.log" 'Клиент игры завершился' 10 || fail "the end of the client was not noticed"
back=""
for _ in $(seq 1 50); do
  [[ $(play_differs_from "$T/play-ready.png") == 0 ]] && { back=1; break; }
  sleep 0.1
done
[[ -n $back ]] || fail "the Play button did not come back to its ready state"
click_play
for _ in $(seq 1 100); do [[ $(count_lines "$T/starts.txt" start) == 2 ]] && break; sleep 0.1; done
[[ $(count_lines "$T/starts.txt" start) == 2 ]] || fail "Play after the client's end did not start it again"
kill -0 "$LAUNCHER_PID" || fail "with \"stay\" the launcher ended"
touch "$T/release-client"
wait_for_line "$T/run1.log" 'Клиент игры завершился' 10
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"

# --- "close" on start: the launcher ends once the client has started --------
write_settings close
launcher_start "$launcher" "$work" "$T/run2.log"
wid=$(x_window "Test Realm" 30) || fail "no window on the second start"
read -r wx wy _ _ < <(x_geometry "$wid")
wait_for_line "$T/run2.log" 'Страница загружена' 30 || fail "the page did not load the second time"
sleep 1
click_play
for _ in $(seq 1 300); do [[ $(count_lines "$T/starts.txt" start) == 3 ]] && break; sleep 0.1; done
[[ $(count_lines "$T/starts.txt" start) == 3 ]] || fail "Play did not start the client with \"close\" chosen"
launcher_wait_exit 10 || fail "the launcher did not end after the client started"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS"
grep -q 'лаунчер закрывается' "$T/run2.log" || fail "the log does not say why the launcher ended"
# The client goes on running without the launcher.
[[ ! -e $T/release-client ]] && pgrep -f "$T/client/bin/client.sh" >/dev/null || fail "the client ended with the launcher"
touch "$T/release-client"

echo "window play test passed"
