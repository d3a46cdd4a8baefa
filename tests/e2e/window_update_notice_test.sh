#!/usr/bin/env bash
# A desktop notification when a long update completes while the window is not
# in front, in the real window under Xvfb with a notification service of the
# test's own on a private session bus: the service receives the notification
# (with its default action), and its click brings the minimised window back.
# A short update (a quick check with nothing to fetch) notifies nobody.
set -euo pipefail
if [[ -z ${LAUNCHER_NOTICE_SESSION:-} ]]; then
  exec env LAUNCHER_NOTICE_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

SERVICE_PID=""
session_begin
session_on_exit '[[ -z $SERVICE_PID ]] || kill "$SERVICE_PID" 2>/dev/null'
mkdir -p "$T/notices"

# About 4.2 MB on the wire (the compressible file travels compressed) through one connection
# at 150 KB/s: close to 30 s, a long update.
make_game "$T/game"
NGINX_HTTP_EXTRA="limit_rate 150k;" serve_release
window_launcher "Test Realm" 1000 700
launcher_settings 'max_parallel_downloads = 1' >/dev/null

/usr/bin/python3 "$here/lib/notification-service.py" "$T/notices" &
SERVICE_PID=$!
for _ in $(seq 1 100); do [[ -e $T/notices/ready ]] && break; sleep 0.1; done
[[ -e $T/notices/ready ]] || fail "the notification service did not start"
x_start 1600x1000

read -r ux uy < <(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn')
launcher_open "$launcher" "$work" "$T/run.log" "Test Realm"
shown() { x_shown "$wid"; }

# --- a long update, the window minimised meanwhile ---------------------------
xdotool mousemove $((wx + ux)) $((wy + uy)) click 1 mousemove 5 5
sleep 2
xdotool windowminimize "$wid"
for _ in $(seq 1 50); do shown || break; sleep 0.1; done
! shown || fail "the window could not be minimised"
wait_for_line "$T/run.log" 'Обновление завершено успешно' 120 || fail "the update did not complete: $(tail -5 "$T/run.log")"
for _ in $(seq 1 50); do [[ -s $T/notices/notifications.jsonl ]] && break; sleep 0.1; done
[[ $(wc -l <"$T/notices/notifications.jsonl" 2>/dev/null || echo 0) == 1 ]] ||
  fail "not one notification: $(cat "$T/notices/notifications.jsonl" 2>/dev/null) $(grep -i 'уведомл' "$T/run.log" | tail -3)"
jq -e '.summary == "The game is up to date" and .body == "Update complete. Ready to play!"
  and .app == "Test Realm" and (.actions | index("default")) != null' "$T/notices/notifications.jsonl" >/dev/null ||
  fail "the notification reads: $(cat "$T/notices/notifications.jsonl")"
same_tree "$T/game" "$T/client"

# --- its click brings the window back ------------------------------------------
touch "$T/notices/click"
back=""
for _ in $(seq 1 100); do shown && { back=1; break; }; sleep 0.1; done
[[ -n $back ]] || fail "a click on the notification did not bring the window back"
x_shot "$shots/update-notice-window-back.png"

# --- a short run notifies nobody, minimised or not -----------------------------
sleep 1
n=$(grep -c 'Обновление завершено успешно' "$T/run.log")
read -r wx wy _ _ < <(x_geometry "$wid")
xdotool mousemove $((wx + ux)) $((wy + uy)) click 1 mousemove 5 5
sleep 0.3
xdotool windowminimize "$wid"
for _ in $(seq 1 300); do (($(grep -c 'Обновление завершено успешно' "$T/run.log") > n)) && break; sleep 0.1; done
(($(grep -c 'Обновление завершено успешно' "$T/run.log") > n)) || fail "the quick check did not complete"
sleep 1
[[ $(wc -l <"$T/notices/notifications.jsonl") == 1 ]] || fail "a short run was notified: $(cat "$T/notices/notifications.jsonl")"
launcher_stop
echo "window update notice test passed"
