#!/usr/bin/env bash
# The real window as a screen reader meets it: a private session bus with the
# accessibility bus and its registry, accessibility switched on the way a
# screen reader switches it on, and pyatspi listening. The buttons have their
# names and roles; while the details panel is closed no bar the player cannot
# see reports a value; Tab goes round the page without an empty stop; the end
# of an update, completed and failed, reaches the reader as a focus change to
# the control that comes next, described by the outcome.
set -euo pipefail
# Its own session bus, and its own runtime folder for the accessibility bus's socket.
if [[ -z ${LAUNCHER_A11Y_RUNTIME:-} ]]; then
  runtime=$(mktemp -d)
  status=0
  env LAUNCHER_A11Y_RUNTIME="$runtime" XDG_RUNTIME_DIR="$runtime" dbus-run-session -- bash "$0" "$@" || status=$?
  rm -rf "$runtime"
  exit "$status"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

WATCH_PID=""
session_begin
session_on_exit '[[ -z $WATCH_PID ]] || kill "$WATCH_PID" 2>/dev/null'
session_on_exit 'cp "$T/events.jsonl" "$shots/" 2>/dev/null'

# --- a release worth a few seconds of download: many files, a slow server ---
make_game "$T/game"
mkdir -p "$T/game/data"
for i in $(seq 1 24); do head -c 300000 /dev/urandom >"$T/game/data/part-$i.pak"; done
NGINX_HTTP_EXTRA="limit_rate 1m;" serve_release
window_launcher "Test Realm" 1000 700
launcher_settings 'max_parallel_downloads = 2' >/dev/null

# Debian's Python, which has pyatspi (another python3 may come first in PATH).
pyatspi_python=/usr/bin/python3

# --- accessibility on, as a screen reader turns it on -----------------------
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null ||
  fail "no accessibility bus"
x_start 1600x1000
events="$T/events.jsonl"
"$pyatspi_python" "$here/lib/atspi-watch.py" events "$events" &
WATCH_PID=$!
wait_for_line "$events" '"ready"' 20 || fail "the AT-SPI listener did not start"

launcher_open "$launcher" "$work" "$T/run.log" "Test Realm"
sleep 1
"$pyatspi_python" "$here/lib/atspi-watch.py" buttons "$(basename "$launcher")" >"$T/buttons.jsonl" ||
  fail "the launcher is not on the accessibility bus"
x_shot "$shots/screen-reader-ready.png"

# --- names and roles ------------------------------------------------------------
check() { python3 "$here/lib/atspi-check.py" "$@"; }
check buttons "$T/buttons.jsonl" || fail "names and roles: $(cat "$T/buttons.jsonl")"

# events-since N: the events recorded after the first N lines.
events_since() { tail -n +$(($1 + 1)) "$events"; }
read -r ux uy < <(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn')
press_update() { xdotool mousemove $((wx + ux)) $((wy + uy)) click 1 mousemove 5 5; }
# update_recorded OUT LOGLINE SECONDS: presses the update button, waits for the
# log line that ends the run, and writes the events of the run to OUT; its bars
# must have reported values from the status strip only.
update_recorded() {
  local mark
  mark=$(wc -l <"$events")
  press_update
  wait_for_line "$T/run.log" "$2" "$3" || fail "the run did not end with \"$2\": $(tail -5 "$T/run.log")"
  sleep 1.5
  events_since "$mark" >"$1"
  check closed-panel-values "$1" || fail "values from bars that cannot be seen ($1)"
}

# --- a completed update: no value from a bar that cannot be seen; the end is a focus on Play ---
update_recorded "$T/completed.jsonl" 'Обновление завершено успешно' 90
check outcome-focus "$T/completed.jsonl" play 'Update complete. Ready to play!' ||
  fail "the completion did not reach the screen reader: $("$pyatspi_python" "$here/lib/atspi-watch.py" buttons "$(basename "$launcher")" | grep -i play)"
x_shot "$shots/screen-reader-completed.png"

# --- Tab goes round the page: after Settings comes the page's first control, never the window ---
mark=$(wc -l <"$events")
for _ in $(seq 1 25); do xdotool key Tab; sleep 0.15; done
sleep 0.5
events_since "$mark" >"$T/tabs.jsonl"
check tab-round "$T/tabs.jsonl" Settings || fail "Tab leaves the page"

# --- a failed update: the end is a focus on the update button, described by the error ---
find "$T/release" -name 'part-7.pak*' -delete
rm -f "$T/client/data/part-7.pak"
update_recorded "$T/failed.jsonl" 'Ошибка обновления' 120
check outcome-focus "$T/failed.jsonl" 'update game' 'Error: ' || fail "the failure did not reach the screen reader"
x_shot "$shots/screen-reader-failed.png"

launcher_close "$wid" || fail "Alt+F4 did not end the launcher"
echo "window screen reader test passed"
