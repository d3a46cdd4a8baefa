#!/usr/bin/env bash
# A fatal signal ends the real launcher window, under Xvfb, once the page has
# booted (WebKit has then put its own SIGSEGV/SIGBUS handler in front of the
# launcher's, which calls the launcher's when the fault is not its own): the
# process ends by that signal within a few seconds, with exactly one panic
# record in the log and in panic.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin
ulimit -c 0  # no core file: the test looks at how the process ends, not at its image

mkdir -p "$T/game"
printf 'engine core\n' >"$T/game/engine.dll"
serve_release
add_site_content "$T/release"
launcher=$(build_launcher_for "$NGINX_URL" "$pub" "Crash Realm" 900 600)
x_start 1280x900

for sig in SEGV BUS; do
  work=$(make_workdir "$T/$sig" "$T/$sig/client")
  log="$T/$sig.log"
  launcher_start "$launcher" "$work" "$log"
  x_window "Crash Realm" 30 >/dev/null || fail "SIG$sig: no window"
  wait_for_line "$log" 'Страница загружена' 30 || fail "SIG$sig: the page did not boot"
  # The page has run scripts and fetched its feeds: WebKit's JavaScript
  # engine is up in this process and its handler is in place.
  wait_for_line "$log" 'Апдейтер запущен' 5 || fail "SIG$sig: no start line"
  sleep 1
  grep -q 'ПАНИКА' "$log" && fail "SIG$sig: a panic before the signal: $(grep 'ПАНИКА' "$log")"
  start=$(date +%s.%N)
  kill -"$sig" "$LAUNCHER_PID"
  if ! launcher_wait_exit 10; then
    lines=$(grep -c 'ПАНИКА ПОТОКА' "$log" || true)
    size=$(stat -c %s "$log")
    kill -KILL "$LAUNCHER_PID" 2>/dev/null || true
    launcher_stop
    fail "SIG$sig did not end the launcher within 10 s ($lines panic lines, log of $size bytes)"
  fi
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  echo "SIG$sig ended the launcher in $took s"
  want=$(kill -l "$sig")
  [[ $LAUNCHER_STATUS == $((128 + want)) ]] || fail "SIG$sig: exit status $LAUNCHER_STATUS, not $((128 + want))"
  lines=$(grep -c 'ПАНИКА ПОТОКА' "$log" || true)
  [[ $lines == 1 ]] || fail "SIG$sig: $lines panic lines in the log, not one"
  panic=$(cat "$work/panic.txt")
  [[ $panic == "фатальный сигнал SIG$sig "* ]] || fail "SIG$sig: panic.txt: $panic"
  grep -qF "ПАНИКА ПОТОКА: $panic" "$log" || fail "SIG$sig: the log and panic.txt differ: $(grep 'ПАНИКА' "$log")"
  # Sent by another process: the record names the sender, not an address.
  [[ $panic == *"процессом "[0-9]* && $panic != *"адрес"* ]] || fail "SIG$sig: panic.txt does not name the sender: $panic"
done

echo "window crash test passed"
