#!/usr/bin/env bash
# Publishing into the folder a mirror serves while a player syncs from it: a
# sync that began with the old manifest still finds the old release's files,
# one that began after the switch finds the new one, so every sync ends with
# one release or the other and never with a mix of both.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

new_workspace

# Two releases with the same names and different bytes in every file, so a
# file of the other release in a folder shows.
make_release_tree() { # DIR SEED
  mkdir -p "$1/data" "$1/maps/North Shore"
  for i in 1 2 3 4 5 6; do
    head -c $((200000 + i * 1000)) < <(yes "release $2 pack $i") >"$1/data/pack$i.bin"
  done
  head -c 5000000 < <(openssl enc -aes-128-ctr -pass "pass:$2" -nosalt </dev/zero 2>/dev/null) \
    >"$1/maps/North Shore/terrain.pak"
  printf 'release %s\n' "$2" >"$1/version.txt"
}
make_release_tree "$tmp/a" A
make_release_tree "$tmp/b" B

pub=$(publish_release "$tmp/a" "$tmp/rel" "$tmp/keys" --sequence next --keep 4)
key=$tmp/keys/manifest.key
# Slow enough that syncs and publishes overlap.
NGINX_HTTP_EXTRA='limit_rate 8m;' nginx_serve "$tmp/rel" "$tmp/nginx"
trap remove_workspace EXIT

# The publisher: B, A, B, ... while the player syncs. After each publish it
# waits until a sync that started after the switch has ended (however slow
# the machine is), so every release is synced from while the next one is
# being written, and no sync outlives the four releases that --keep leaves.
echo 0 >"$tmp/started"
echo 0 >"$tmp/ended"
(
  for round in 1 2 3 4 5 6 7 8; do
    from=$tmp/b
    ((round % 2 == 0)) && from=$tmp/a
    "$ADMIN" publish --game "$from" --out "$tmp/rel" --key "$key" --version "1.$round" --sequence next --keep 4 \
      >>"$tmp/publisher.log" 2>&1 || { echo "publish $round failed" >>"$tmp/publisher.log"; exit 1; }
    after=$(($(cat "$tmp/started") + 1))
    for _ in $(seq 1200); do
      [[ -f $tmp/ended ]] || exit 1
      (($(cat "$tmp/ended") >= after)) && break
      sleep 0.1
    done
    (($(cat "$tmp/ended") >= after)) || { echo "no sync ended after publish $round" >>"$tmp/publisher.log"; exit 1; }
  done
) &
publisher=$!

syncs=0 seen_a=0 seen_b=0
while kill -0 "$publisher" 2>/dev/null; do
  syncs=$((syncs + 1))
  log=$tmp/sync-$syncs.log
  echo "$syncs" >"$tmp/started.new" && mv "$tmp/started.new" "$tmp/started"
  sync_ok "$log" --source "$NGINX_URL" --dir "$tmp/client" --key "$pub"
  echo "$syncs" >"$tmp/ended.new" && mv "$tmp/ended.new" "$tmp/ended"
  if diff -r -x .launcher_update.lock "$tmp/a" "$tmp/client" >/dev/null; then
    seen_a=$((seen_a + 1))
  elif diff -r -x .launcher_update.lock "$tmp/b" "$tmp/client" >/dev/null; then
    seen_b=$((seen_b + 1))
  else
    diff -r -x .launcher_update.lock "$tmp/a" "$tmp/client" | head -10 >&2 || true
    fail "sync $syncs ended with a mix of both releases"
  fi
done
wait "$publisher" || { cat "$tmp/publisher.log" >&2; fail "the publisher failed"; }
((syncs >= 4 && seen_a > 0 && seen_b > 0)) ||
  fail "the syncs did not overlap the publishes ($syncs syncs, $seen_a ended with A, $seen_b with B)"

# The last release (A, round 8) is live, the older ones beyond four are gone.
sync_ok "$tmp/last.log" --source "$NGINX_URL" --dir "$tmp/client" --key "$pub"
same_tree "$tmp/a" "$tmp/client"
kept=$(find "$tmp/rel/releases" -mindepth 1 -maxdepth 1 -type d | wc -l)
((kept == 4)) || fail "--keep 4 left $kept releases"
[[ -d $(live_files "$tmp/rel") ]] || fail "the live release was pruned"
"$ADMIN" verify --source "$NGINX_URL" --key "$pub" >"$tmp/verify.log" 2>&1 || { cat "$tmp/verify.log" >&2; fail "verify"; }
has_line "$tmp/verify.log" "ok: version 1.8, 8 files"
echo "publish while serving: $syncs syncs ($seen_a ended with A, $seen_b with B): ok"
