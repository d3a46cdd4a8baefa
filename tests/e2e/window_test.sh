#!/usr/bin/env bash
# The real launcher window under Xvfb + openbox against nginx on loopback:
# the window appears only with the page drawn, at the bundle's size; the
# update button syncs the game folder and the page shows completion within a
# second of the files being on disk; Play starts the game client; the
# position survives a move, Alt+F4 and a restart; a saved position that
# overlaps the screen by exactly 80 pixels is centred instead; the desktop
# entry is made once and an existing one is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

# --- a release with a game client that leaves a mark when it starts --------
game_with_marking_client
NGINX_ACCESS_LOG=1 serve_release
add_site_content "$T/release"

window_launcher "Test Realm" 1000 700
x_start 1600x1000

# --- first start ------------------------------------------------------------
launcher_start "$launcher" "$work" "$T/run1.log"
wid=$(x_window "Test Realm" 30) || fail "no window"
# The window is shown only after the page has loaded and booted.
grep -q 'Страница загружена' "$T/run1.log" || fail "the window was shown before the page was booted"
read -r wx wy ww wh < <(x_geometry "$wid")
[[ "$ww $wh" == "1000 700" ]] || fail "window is ${ww}x$wh, not 1000x700"
drawn=0
for _ in $(seq 1 30); do
  x_shot "$shots/first.png"
  drawn=$(convert "$shots/first.png" -crop "${ww}x${wh}+${wx}+${wy}" -format '%[fx:standard_deviation]' info:)
  awk -v d="$drawn" 'BEGIN { exit !(d > 0.05) }' && break
  sleep 0.1
done
awk -v d="$drawn" 'BEGIN { exit !(d > 0.05) }' || fail "the window shows no page (deviation $drawn)"

# --- update button: the game folder is synced ------------------------------
boxes=$(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn' '#btn-play-game' '#news-toggle-btn' \
  '#lang-dropdown-trigger' click:'#lang-dropdown-trigger' '.lang-dropdown-option[data-lang="ru"]' | tr '\n' ' ')
read -r ux uy px py nx ny lx ly rx ry <<<"$boxes"

# --- feeds and the server list from nginx -----------------------------------
access="$T/nginx/logs/access.log"
for path in /updater/news.json /updater/changelog.json /site/en/api/home-hero-servers; do
  wait_for_line "$access" "GET $path " 10 || fail "no request for $path"
done
xdotool mousemove $((wx + nx)) $((wy + ny)) click 1
seen="$T/appdata/OrvaneLauncher/feed_seen.json"
for _ in $(seq 1 100); do grep -q '"n:' "$seen" 2>/dev/null && break; sleep 0.1; done
grep -q '"n:' "$seen" || fail "opened news were not remembered: $(cat "$seen" 2>&1)"
x_shot "$shots/news.png"
xdotool mousemove $((wx + nx)) $((wy + ny)) click 1

# --- a language change refetches the server list at once --------------------
xdotool mousemove $((wx + lx)) $((wy + ly)) click 1
sleep 0.5
xdotool mousemove $((wx + rx)) $((wy + ry)) click 1
wait_for_line "$access" "GET /site/ru/api/home-hero-servers " 5 || fail "the list was not fetched in Russian"
grep -q '^language = "ru"' "$T/appdata/OrvaneLauncher/launcher_settings.toml" || fail "the language was not saved"
# The update button as the idle page shows it, the pointer elsewhere, and the
# status strip's progress bar a tenth along, empty before the update.
button_crop="40x14+$((wx + ux - 20))+$((wy + uy - 7))"
read -r sx sy sw sh < <(node "$here/lib/page-boxes.mjs" 1000 700 'box:#status-strip-meter')
strip_crop="4x2+$((wx + sx + sw / 10))+$((wy + sy + sh / 2 - 1))"
xdotool mousemove 5 5
sleep 0.5
x_shot "$shots/before-update.png"
convert "$shots/before-update.png" -crop "$button_crop" +repage "$T/button-idle.png"
convert "$shots/before-update.png" -crop "$strip_crop" +repage "$T/strip-empty.png"
xdotool mousemove $((wx + ux)) $((wy + uy)) click 1 mousemove 5 5
wait_for_line "$T/run1.log" 'Обновление завершено успешно' 60 || fail "the update did not complete"
# The page reports completion within a second of the last file on disk: its
# update button is back (the run's end patch) in a screenshot taken by then,
# and the window handed it the completion as promptly.
shown_ms=""
for _ in $(seq 1 30); do
  t_shot=$(date +%s%3N)
  import -window root "$T/now.ppm"
  convert "$T/now.ppm" \( +clone -crop "$button_crop" +repage -write "$T/button-now.png" +delete \) \
    -crop "$strip_crop" +repage "$T/strip-now.png"
  diff_px=$(compare -metric AE -fuzz 10% "$T/button-idle.png" "$T/button-now.png" null: 2>&1 || true)
  strip_px=$(compare -metric AE -fuzz 10% "$T/strip-empty.png" "$T/strip-now.png" null: 2>&1 || true)
  if [[ $diff_px == 0 && $strip_px == 8 ]]; then shown_ms=$t_shot; break; fi
  sleep 0.05
done
cp "$T/now.ppm" "$shots/updated.ppm"
[[ -n $shown_ms ]] ||
  fail "the page does not show the run's end (button differs by $diff_px pixels, full strip by $strip_px of 8)"
newest=$(find "$T/client" -type f -printf '%T@\n' | sort -n | tail -1)
handed=$(date -d "$(grep -F 'Обновление завершено успешно' "$T/run1.log" | head -1 | cut -d' ' -f1)" +%s%3N)
shown_lag=$(awk -v s="$shown_ms" -v f="$newest" 'BEGIN { printf "%.0f", s - f * 1000 }')
handed_lag=$(awk -v s="$handed" -v f="$newest" 'BEGIN { printf "%.0f", s - f * 1000 }')
echo "completion on the page ${shown_lag} ms after the last file was written (handed over after ${handed_lag} ms)"
((shown_lag <= 1000)) || fail "the page showed completion ${shown_lag} ms after the files were on disk"
((handed_lag <= 1000)) || fail "the window handed the page completion ${handed_lag} ms after the files were on disk"
rm -f "$T/client/played.txt"
same_tree "$T/game" "$T/client"

# --- Play starts the client ------------------------------------------------
xdotool mousemove $((wx + px)) $((wy + py)) click 1
for _ in $(seq 1 300); do [[ -f $T/played.txt ]] && break; sleep 0.1; done
[[ -f $T/played.txt ]] || fail "Play did not start the game client"
grep -q "started in $T/client" "$T/played.txt" || fail "the client ran elsewhere: $(cat "$T/played.txt")"

# --- the desktop entry -----------------------------------------------------
entry="$T/home/Desktop/Test Realm.desktop"
[[ -x $entry ]] || fail "no executable desktop entry named after the project: $(ls "$T/home/Desktop")"
grep -qx "Name=Test Realm" "$entry" || fail "desktop entry shows another name: $(grep Name "$entry")"
grep -qx "Exec=$launcher" "$entry" || fail "desktop entry runs something else: $(grep Exec "$entry")"
grep -q '^Icon=/' "$entry" || fail "desktop entry has no icon file"
icon_file=$(sed -n 's/^Icon=//p' "$entry")
[[ -s $icon_file ]] || fail "the icon file is missing"
[[ $(identify -format '%w' "$icon_file") == $(identify -format '%h' "$icon_file") ]] ||
  fail "the desktop icon is not square: $(identify "$icon_file")"
printf '[Desktop Entry]\nName=kept\n' >"$entry"

# --- a move is saved within a second; Alt+F4 ends the process ---------------
xdotool windowmove "$wid" 150 120
sleep 1.5
state="$T/appdata/OrvaneLauncher/launcher_window_state.toml"
grep -qx 'x = 150' "$state" && grep -qx 'y = 120' "$state" || fail "position not saved: $(cat "$state" 2>&1)"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS"
grep -qx 'x = 150' "$state" || fail "position lost at exit"

# --- a restart puts the window where it was ---------------------------------
launcher_start "$launcher" "$work" "$T/run2.log"
wid=$(x_window "Test Realm" 30) || fail "no window on restart"
read -r wx wy _ _ < <(x_geometry "$wid")
[[ "$wx $wy" == "150 120" ]] || fail "restart put the window at $wx,$wy"
[[ $(cat "$entry") == $'[Desktop Entry]\nName=kept' ]] || fail "the existing desktop entry was changed"
launcher_close "$wid" || fail "second Alt+F4 did not end the launcher"

# --- exactly 80 pixels on screen: centred instead ---------------------------
printf 'x = -920\ny = 100\n' >"$state"
launcher_start "$launcher" "$work" "$T/run3.log"
wid=$(x_window "Test Realm" 30) || fail "no window on the third start"
read -r wx wy _ _ < <(x_geometry "$wid")
[[ "$wx $wy" == "300 150" ]] || fail "an 80-pixel overlap was kept at $wx,$wy instead of centring"
launcher_close "$wid" || fail "third Alt+F4 did not end the launcher"

echo "window test passed"
