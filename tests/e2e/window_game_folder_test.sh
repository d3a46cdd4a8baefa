#!/usr/bin/env bash
# The game folder chosen by the player, in the real window under Xvfb: the
# folder typed into the settings dialog (the system's picker fills the same
# field) takes the installed game (moved there, the launcher's own files
# left behind) and the next update; another folder chosen without moving
# receives the whole game from the next update; both survive a restart.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

make_game "$T/game"
serve_release
window_launcher "Test Realm" 1000 700
settings_file=$(launcher_settings)
x_start 1600x1000

# Where the controls are: the window's page at its size, the settings dialog open.
dialog='patch:{"settings":{"visible":true,"maxDownloads":4,"cacheEnabled":true,"langCode":"en","gameFolder":"","gameFolderDefault":"x"}}'
read -r ux uy < <(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn')
read -r sx sy < <(node "$here/lib/page-boxes.mjs" 1000 700 '#settings-btn-launcher')
read -r fx fy < <(node "$here/lib/page-boxes.mjs" 1000 700 "$dialog" '#setting-game-folder')
click_at() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1 mousemove 5 5; sleep 0.3; }

# choose_folder PATH [keep]: types PATH as the game folder and saves; with
# "keep" the installed game is not moved.
choose_folder() {
  click_at "$sx" "$sy"
  sleep 1.5
  # Twice: a click while the dialog still takes its first focus can be lost.
  click_at "$fx" "$fy"
  click_at "$fx" "$fy"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 5 "$1"
  sleep 0.3
  # On by the keyboard (the dialog scrolls at this size): past Choose and the default to the
  # move box, then Cancel and Save.
  xdotool key Tab Tab Tab
  [[ ${2:-} == keep ]] && xdotool key space
  sleep 0.2
  x_shot "$shots/game-folder-typed-$(basename "$1" | tr ' ' -).png"
  xdotool key Tab Tab space
}
update_and_wait() {
  local n
  n=$(grep -c 'Обновление завершено успешно' "$T/run.log" || true)
  click_at "$ux" "$uy"
  for _ in $(seq 1 600); do
    (($(grep -c 'Обновление завершено успешно' "$T/run.log" || true) > n)) && return 0
    sleep 0.1
  done
  fail "the update did not complete: $(tail -5 "$T/run.log")"
}

launcher_open "$launcher" "$work" "$T/run.log" "Test Realm"

# --- installed in the configured folder -------------------------------------
update_and_wait
same_tree "$T/game" "$T/client" || fail "the first update did not install the game"
printf 'the player\x27s own notes\n' >"$T/client/notes.txt"

# --- a chosen folder takes the installed game --------------------------------
chosen="$T/Chosen Games"
mkdir -p "$chosen"
choose_folder "$chosen"
wait_for_line "$T/run.log" "Папка игры: $chosen" 20 || fail "the chosen folder was not taken: $(tail -5 "$T/run.log")"
x_shot "$shots/game-folder-moved.png"
same_tree "$T/game" "$chosen" || fail "the game did not move to the chosen folder"
[[ -z $(find "$T/client" -type f ! -name notes.txt ! -name .launcher_update.lock | head -1) ]] ||
  fail "game files stayed behind: $(find "$T/client" -type f)"
[[ -f $T/client/notes.txt && ! -e $chosen/notes.txt ]] || fail "a file that is not the game's was moved"
grep -q "^game_folder = \"$chosen\"$" "$settings_file" || fail "the settings do not keep the folder: $(cat "$settings_file")"

# The next update works in the chosen folder: a damaged file is mended there.
damage "$chosen/system/big.bin" 1000
update_and_wait
same_tree "$T/game" "$chosen" || fail "the update did not mend the game in the chosen folder"
[[ ! -e $T/client/system/big.bin ]] || fail "the update wrote into the configured folder"

# --- another folder, without moving: the next update downloads the whole game there ---
fresh="$T/Fresh Folder"
mkdir -p "$fresh"
choose_folder "$fresh" keep
wait_for_line "$T/run.log" "Папка игры: $fresh" 20 || fail "the second folder was not taken"
same_tree "$T/game" "$chosen" || fail "without moving, the game must stay where it was"
update_and_wait
same_tree "$T/game" "$fresh" || fail "the update did not download the game into the new folder"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"

# --- a restart keeps the folder ------------------------------------------------
damage "$fresh/textures/odd.pak" 10
launcher_open "$launcher" "$work" "$T/run2.log" "Test Realm"
click_at "$ux" "$uy"
wait_for_line "$T/run2.log" 'Обновление завершено успешно' 60 || fail "the update after the restart did not complete"
same_tree "$T/game" "$fresh" || fail "after a restart the update did not go to the chosen folder"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"
echo "window game folder test passed"
