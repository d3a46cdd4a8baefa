#!/usr/bin/env bash
# The real launcher window under Xvfb when WebKit's web process dies (as an
# out-of-memory kill would end it): the death is logged and the page comes
# back booted and drawn; a second death within a minute ends the launcher
# through fatal_error.txt with status 0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin
work=$(make_workdir "$T" "$T/client")
launcher_env
record_opened "$T/opened.txt"

# Each boot leaves a mark; the page is a bright picture, never a blank frame.
page=$(cat <<'HTML'
<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:linear-gradient(90deg,#e63946,#f1faee,#457b9d);height:100vh">
<h1 style="font:48px sans-serif;color:#1d3557">Realm</h1>
<script>
window.LauncherUI = {
  boot: function () { window.ipc.postMessage(JSON.stringify({ cmd: 'open_url', url: 'https://booted.example/' })); },
  applyPatch: function () {}
};
</script></body></html>
HTML
)
preview=$(preview_setup "$work" "Process Realm" 800 500 "$page")

# web_process: the pid of the launcher's WebKit web process (waits for one).
web_process() {
  local pid i
  for i in $(seq 1 100); do
    pid=$(pgrep -P "$LAUNCHER_PID" -f WebKitWebProcess | head -1 || true)
    [[ -n $pid ]] && { echo "$pid"; return 0; }
    sleep 0.1
  done
  return 1
}

# drawn WID FILE: true when a screenshot shows more than one flat colour in the window.
drawn() {
  local wx wy ww wh d
  read -r wx wy ww wh < <(x_geometry "$1")
  x_shot "$2"
  d=$(convert "$2" -crop "${ww}x${wh}+${wx}+${wy}" -format '%[fx:standard_deviation]' info:)
  awk -v d="$d" 'BEGIN { exit !(d > 0.05) }'
}

x_start 1600x1000
launcher_start "$LAUNCHER_BINARY_DIR/launcher" "$work" "$T/run.log" --preview "$preview"
wid=$(x_window "Process Realm" 30) || { cat "$T/run.log" >&2; fail "no window"; }
wait_for_line "$T/opened.txt" "https://booted.example/" 20 || fail "the page was not booted"

# --- the first death: logged, reloaded, booted again, drawn -------------------
first=$(web_process) || fail "no web process under the launcher"
kill -KILL "$first"
wait_for_line "$T/run.log" "Процесс веб-представления завершился" 10 || fail "the death was not logged"
for _ in $(seq 1 100); do
  [[ $(count_lines "$T/opened.txt" "https://booted.example/") -ge 2 ]] && break
  sleep 0.1
done
[[ $(count_lines "$T/opened.txt" "https://booted.example/") == 2 ]] ||
  fail "the page was not booted again: $(cat "$T/opened.txt")"
second=$(web_process) || fail "no new web process"
[[ $second != "$first" ]] || fail "the dead web process is still listed"
ok=0
for _ in $(seq 1 30); do drawn "$wid" "$T/after.png" && { ok=1; break; }; sleep 0.2; done
[[ $ok == 1 ]] || fail "the window shows a blank frame after the recovery"
kill -0 "$LAUNCHER_PID" || fail "the launcher ended after one death"

# --- a second death within the minute: the fatal path -------------------------
kill -KILL "$second"
launcher_wait_exit 10 || fail "a second death did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS"
grep -q '^Процесс веб-представления снова аварийно завершился' "$work/fatal_error.txt" ||
  fail "fatal_error.txt: $(cat "$work/fatal_error.txt" 2>&1)"
has_line "$T/run.log" "КРИТИЧЕСКАЯ ОШИБКА: Процесс веб-представления снова"
echo "window web process test passed"
