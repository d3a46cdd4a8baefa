#!/usr/bin/env bash
# One launcher per per-user folder, with the real window under Xvfb + openbox:
# a second start while the first runs brings the first window back from the
# taskbar and exits with status 0 without a window of its own; a preview
# start is a launcher of its own; after the first is killed with SIGKILL the
# next start runs the launcher itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

T=$(mktemp -d)
others=()
stop_others() {
  local p
  for p in "${others[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${others[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap 'stop_others; launcher_stop; x_stop; nginx_stop; rm -rf "$T"' EXIT

make_game "$T/game"
pub=$(publish_release "$T/game" "$T/release" "$T/keys")
nginx_serve "$T/release" "$T/nginx"
launcher=$(build_launcher_for "$NGINX_URL" "$pub" "Solo Realm" 900 600)
work=$(make_workdir "$T" "$T/client")
x_start 1600x1000

# start_other LOG [ARGS...]: a further start with the same per-user folders;
# its pid in $other (LAUNCHER_PID stays the first start's).
start_other() {
  local first=$LAUNCHER_PID
  launcher_start "$launcher" "$work" "$@"
  other=$LAUNCHER_PID
  others+=("$other")
  LAUNCHER_PID=$first
}
# other_wait_exit SECONDS: as launcher_wait_exit, for $other.
other_wait_exit() {
  local first=$LAUNCHER_PID ended=0
  LAUNCHER_PID=$other
  launcher_wait_exit "$1" || ended=1
  LAUNCHER_PID=$first
  return $ended
}

# --- the first start; its window goes to the taskbar -------------------------
launcher_start "$launcher" "$work" "$T/first.log"
wid=$(x_window "Solo Realm" 30) || { tail -20 "$T/first.log" >&2; fail "no window"; }
xdotool windowminimize --sync "$wid"
for _ in $(seq 1 50); do
  xdotool search --onlyvisible --name '^Solo Realm$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Solo Realm$' >/dev/null 2>&1 && fail "the window could not be minimised"

# --- a second start presents it and ends -------------------------------------
t0=$(date +%s%N)
start_other "$T/second.log"
other_wait_exit 10 || fail "the second start still runs after 10 s"
echo "the second start ended after $((($(date +%s%N) - t0) / 1000000)) ms"
[[ $LAUNCHER_STATUS == 0 ]] || fail "the second start exited with $LAUNCHER_STATUS"
has_line "$T/second.log" "Лаунчер уже запущен: его окно выведено на передний план, выход"
grep -qF "Запуск окна WebView" "$T/second.log" && fail "the second start built a window of its own"
wait_for_line "$T/first.log" "Повторный запуск лаунчера: окно выводится на передний план" 5 ||
  fail "the first launcher got no request"
shown=$(x_window "Solo Realm" 10) || fail "the first window was not brought back"
[[ $shown == "$wid" ]] || fail "another window ($shown) is shown instead of the first ($wid)"
[[ $(xdotool search --name '^Solo Realm$' | wc -l) == 1 ]] || fail "more than one launcher window"

# --- a preview is not held back by the running launcher ----------------------
printf 'project_name = "Preview Of Solo"\nwindow_width = 700\nwindow_height = 500\n' >"$T/preview.toml"
start_other "$T/preview.log" --preview "$T/preview.toml"
preview=$other
x_window "Preview Of Solo" 30 >/dev/null || { tail -20 "$T/preview.log" >&2; fail "no preview window"; }
kill "$preview"
wait "$preview" 2>/dev/null || true

# --- a killed first start leaves the way free --------------------------------
kill -9 "$LAUNCHER_PID"
wait "$LAUNCHER_PID" 2>/dev/null || true
LAUNCHER_PID=""
launcher_start "$launcher" "$work" "$T/third.log"
wid=$(x_window "Solo Realm" 30) || { tail -20 "$T/third.log" >&2; fail "no window after the first was killed"; }
grep -qF "Лаунчер уже запущен" "$T/third.log" && fail "the start after a kill took itself for a second one"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"
echo "single instance test passed"
