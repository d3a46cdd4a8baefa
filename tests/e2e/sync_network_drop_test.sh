#!/usr/bin/env bash
# Downloads that survive what players meet, with nginx at 2 MB/s per
# connection and launcher-admin sync: stopped (SIGTERM) at about half of a
# large file, the next sync asks nginx only for the rest with a range
# request; nginx stopped for 30 s in the middle of the file and started
# again, the sync waits and completes by itself; two mirrors of the same
# release, the active one stopped for good, the sync completes from the other.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

new_workspace
mkdir -p "$tmp/game/packs"
printf 'x' >"$tmp/game/one.txt"
head -c 25165824 /dev/urandom >"$tmp/game/packs/vast.pak"  # 24 MiB, about 12 s at 2 MB/s
pub=$(publish_release "$tmp/game" "$tmp/release" "$tmp/keys" --no-chunks)
partial=packs/vast.pak.download

# Mirror B first (stopped by hand), then A (the helper's own instance).
NGINX_ACCESS_LOG=1 NGINX_HTTP_EXTRA="limit_rate 2m;" nginx_serve "$tmp/release" "$tmp/nginx-b"
B_PID=$NGINX_PID B_URL=$NGINX_URL
NGINX_PID=""
NGINX_ACCESS_LOG=1 NGINX_HTTP_EXTRA="limit_rate 2m;" nginx_serve "$tmp/release" "$tmp/nginx-a"
A_URL=$NGINX_URL
SYNC_PID=""
cleanup() {
  [[ -z $SYNC_PID ]] || kill "$SYNC_PID" 2>/dev/null || true
  kill "$B_PID" 2>/dev/null || true
  remove_workspace
}
trap cleanup EXIT
a_log="$tmp/nginx-a/logs/access.log" b_log="$tmp/nginx-b/logs/access.log"

# start_sync LOG ARGS...: a sync in the background (SYNC_PID).
start_sync() {
  local log=$1
  shift
  "$ADMIN" sync "$@" >"$log" 2>&1 &
  SYNC_PID=$!
}
# wait_sync SECONDS: the sync's exit status in SYNC_STATUS; fails when it runs longer.
wait_sync() {
  wait_exit "$SYNC_PID" "$1" || fail "the sync still runs after $1 s"
  SYNC_STATUS=$EXIT_STATUS
  SYNC_PID=""
}
# wait_partial DIR BYTES: until the partial download in DIR holds BYTES.
wait_partial() {
  local i
  for i in $(seq 1 600); do
    [[ $(stat -c %s "$1/$partial" 2>/dev/null || echo 0) -ge $2 ]] && return 0
    sleep 0.1
  done
  fail "the partial download in $1 never reached $2 bytes"
}
# The requests for vast.pak in an access log, as "status bytes" lines.
vast_requests() { grep -E '"GET /(game|releases/[^/ ]+)/packs/vast.pak ' "$1" | awk '{ print $9, $10 }'; }

# 1. Stopped at about half, then synced again: only the rest goes over the wire.
start_sync "$tmp/1.log" --source "$A_URL" --dir "$tmp/g1" --key "$pub" --parallel 2
wait_partial "$tmp/g1" 12582912
kill -TERM "$SYNC_PID"
wait_sync 10
[[ $SYNC_STATUS -ne 0 ]] || fail "an interrupted sync exited 0"
kept=$(stat -c %s "$tmp/g1/$partial")
[[ -f $tmp/g1/$partial.resume ]] || fail "the partial download lost its resume record"
[[ $kept -lt 25165824 ]] || fail "the file was complete before the stop"
cmp -n "$kept" "$tmp/g1/$partial" "$tmp/game/packs/vast.pak" || fail "the kept part differs from the file"
: >"$a_log"
sync_ok "$tmp/1b.log" --source "$A_URL" --dir "$tmp/g1" --key "$pub" --parallel 2
same_tree "$tmp/game" "$tmp/g1"
no_temp_files "$tmp/g1"
has_line "$tmp/1b.log" "Прерванные загрузки: продолжаются 1, удалены как не подходящие к манифесту 0"
[[ $(vast_requests "$a_log") == "206 $((25165824 - kept))" ]] ||
  fail "the second sync did not ask for the rest only: $(vast_requests "$a_log")"
echo "  paused at $kept of 25165824 bytes; the rest ($((25165824 - kept)) bytes) in one range request"

# 2. nginx stopped for 30 s in the middle of the file: the sync waits, then completes.
start_sync "$tmp/2.log" --source "$A_URL" --dir "$tmp/g2" --key "$pub" --parallel 2
wait_partial "$tmp/g2" 6291456
nginx_stop
down_at=$SECONDS
sleep 30
kill -0 "$SYNC_PID" 2>/dev/null || { tail -20 "$tmp/2.log" >&2; fail "the sync gave up while nginx was down"; }
has_line "$tmp/2.log" "новая попытка через"
: >"$a_log"
nginx_restart
wait_sync 120
[[ $SYNC_STATUS -eq 0 ]] || { tail -30 "$tmp/2.log" >&2; fail "the sync did not complete after the network came back"; }
same_tree "$tmp/game" "$tmp/g2"
has_line "$tmp/2.log" "Нет ответа от источника обновлений ("
has_line "$tmp/2.log" "ожидание не дольше 10 мин"
has_line "$tmp/2.log" "Повторная попытка загрузки после ожидания сети"
vast_requests "$a_log" | grep -q '^206 ' || fail "the file did not resume after the drop: $(vast_requests "$a_log")"
echo "  nginx down for 30 s: completed $((SECONDS - down_at)) s after the drop"

# 3. Two mirrors: A stops for good in the middle; the rest comes from B.
: >"$b_log"
start_sync "$tmp/3.log" --source "$A_URL" --mirror "$B_URL" --dir "$tmp/g3" --key "$pub" --parallel 2
wait_partial "$tmp/g3" 6291456
nginx_stop
wait_sync 60
[[ $SYNC_STATUS -eq 0 ]] || { tail -30 "$tmp/3.log" >&2; fail "the sync did not complete from the other mirror"; }
same_tree "$tmp/game" "$tmp/g3"
has_line "$tmp/3.log" "Источник $A_URL не отвечает, оставшиеся файлы загружаются с $B_URL: тот же выпуск"
vast_requests "$b_log" | grep -q '^206 ' || fail "mirror B did not resume the file: $(vast_requests "$b_log")"
if grep -qF "новая попытка через" "$tmp/3.log"; then fail "the sync waited although mirror B answered"; fi

echo "sync through pauses, network drops and a dying mirror: ok"
