#!/usr/bin/env bash
# One update per game folder, between real processes: while a sync fills a
# folder from a slow mirror, a second sync of the same folder stops at once
# and says why, a third one with --wait waits for the first and then finds
# the folder up to date; a sync killed with SIGKILL leaves the folder free for
# the next one. The folder matches the release at the end.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

new_workspace
mkdir -p "$tmp/game/packs"
head -c 16777216 /dev/urandom >"$tmp/game/packs/big.pak"
printf 'engine core\n' >"$tmp/game/engine.dll"
pub=$(publish_release "$tmp/game" "$tmp/release" "$tmp/keys" --no-compress)
# 16 MiB at 4 MiB/s: the first sync holds the folder for about four seconds.
NGINX_HTTP_EXTRA="limit_rate 4m;" nginx_serve "$tmp/release" "$tmp/nginx"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  remove_workspace
}
trap cleanup EXIT
g="$tmp/client"
args=(--source "$NGINX_URL" --dir "$g" --key "$pub")

# sync_bg LOG [OPTIONS...]: a sync in the background; its pid in $bg.
sync_bg() {
  local log=$1
  shift
  "$ADMIN" sync "${args[@]}" "$@" >"$log" 2>&1 &
  bg=$!
  pids+=("$bg")
}
wait_line() {
  local i
  for i in $(seq 1 100); do
    grep -qF -- "$2" "$1" && return 0
    sleep 0.1
  done
  tail -20 "$1" >&2
  fail "'$2' not in $1 within 10 s"
}

# 1. A first sync is downloading; a second one of the same folder stops at once.
sync_bg "$tmp/first.log"
first=$bg
wait_line "$tmp/first.log" "К загрузке: 2 файлов"
sync_fails "$tmp/second.log" "${args[@]}"
kill -0 "$first" 2>/dev/null || fail "the first sync ended before the second one: the test proves nothing"
has_line "$tmp/second.log" "[result] failed: Папку игры $g уже обновляет другой запуск (окно лаунчера или launcher-admin sync)"
grep -qF "К загрузке" "$tmp/second.log" && fail "the second sync went on despite the lock"

# 2. A third one waits for the first, then finds nothing left to do.
sync_bg "$tmp/third.log" --wait
third=$bg
wait_line "$tmp/third.log" "Папку игры $g обновляет другой запуск: ждём его окончания..."
wait "$first" || { tail -20 "$tmp/first.log" >&2; fail "the first sync failed"; }
has_line "$tmp/first.log" "[result] ok: the game folder matches the manifest"
wait "$third" || { tail -20 "$tmp/third.log" >&2; fail "the waiting sync failed"; }
has_line "$tmp/third.log" "Все файлы актуальны"
same_tree "$tmp/game" "$g"
no_temp_files "$g"

# 3. A sync killed in the middle of its download holds nothing afterwards.
rm -rf "$g"
sync_bg "$tmp/killed.log"
wait_line "$tmp/killed.log" "К загрузке: 2 файлов"
kill -9 "$bg"
wait "$bg" 2>/dev/null || true
sync_ok "$tmp/after-kill.log" "${args[@]}"
same_tree "$tmp/game" "$g"
no_temp_files "$g"

echo "one update per folder: ok"
