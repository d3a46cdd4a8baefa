#!/usr/bin/env bash
# Delta updates against nginx: a release whose large files changed a little
# costs a small part of the whole-file update on the wire (counted from
# nginx's access log) and leaves the folder identical to the release; files
# truncated, grown or replaced, a forged index and a server that ignores
# Range all end with the right files.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"
EDIT="$LAUNCHER_BINARY_DIR/tests/edit_file"
[[ -x $EDIT ]] || fail "edit_file not built"

new_workspace

# Every game folder is another player's: the verification cache (per manifest
# path, size and modification time) lives in the player's own data folders.
player() { export APPDATA="$1.appdata" LOCALAPPDATA="$1.localappdata"; }

# v1: large packages (one compressible), a few small files.
v1=$tmp/v1
mkdir -p "$v1/data" "$v1/maps/North Shore"
head -c 12582912 /dev/urandom >"$v1/data/world.pak"
head -c 8388608 /dev/urandom >"$v1/data/sounds.pak"
head -c 6291456 /dev/urandom >"$v1/maps/North Shore/terrain.pak"
head -c 5242880 < <(yes 'scripted event of the quarry level, line') >"$v1/data/scripts.txt"
printf 'engine\n' >"$v1/engine.cfg"
head -c 70001 /dev/urandom >"$v1/maps/small.map"

# v2: about 1% of every large file changed, inserted or removed in four places.
cp -a "$v1" "$tmp/v2"
seed=1
for f in data/world.pak data/sounds.pak "maps/North Shore/terrain.pak" data/scripts.txt; do
  "$EDIT" "$tmp/v2/$f" --permille 10 --places 4 --seed $seed || fail "edit $f"
  seed=$((seed + 1))
done
printf 'engine 2\n' >"$tmp/v2/engine.cfg"

pub=$(publish_release "$v1" "$tmp/web/v1" "$tmp/keys")
key="$tmp/keys/manifest.key"
# v2 as a publisher without chunk trees writes it (the index alone); v2t with them.
"$ADMIN" publish --game "$tmp/v2" --out "$tmp/web/v2" --key "$key" --version 2 --no-chunk-tree >/dev/null ||
  fail "publish v2"
"$ADMIN" publish --game "$tmp/v2" --out "$tmp/web/v2t" --key "$key" --version 2 >/dev/null || fail "publish v2t"
"$ADMIN" publish --game "$tmp/v2" --out "$tmp/web/v2-whole" --key "$key" --version 2 --no-chunks >/dev/null ||
  fail "publish v2 without chunk indexes"
v2_files=$(live_files "$tmp/web/v2")
[[ -f "$v2_files/data/world.pak.chunks" ]] || fail "no chunk index for a large file"
[[ ! -e "$v2_files/engine.cfg.chunks" ]] || fail "a chunk index for a small file"
grep -q '"chunk_index_sha256"' "$tmp/web/v2/game/manifest.json" || fail "index digest not in the manifest"
! grep -q '"chunk_index_sha256"' "$tmp/web/v2-whole/game/manifest.json" || fail "--no-chunks wrote digests"
! grep -q '"chunk_tree_sha256"' "$tmp/web/v2/game/manifest.json" || fail "--no-chunk-tree wrote tree digests"
[[ ! -e "$v2_files/data/world.pak.chunktree" ]] || fail "--no-chunk-tree wrote a tree"
v2t_files=$(live_files "$tmp/web/v2t")
[[ -f "$v2t_files/data/world.pak.chunktree" && -f "$v2t_files/data/world.pak.chunktree.leaves" ]] ||
  fail "no chunk tree for a large file"
grep -q '"chunk_tree_sha256"' "$tmp/web/v2t/game/manifest.json" || fail "tree digest not in the manifest"

NGINX_ACCESS_LOG=1 nginx_serve "$tmp/web" "$tmp/nginx"
trap remove_workspace EXIT
access=$tmp/nginx/logs/access.log
# wire_bytes: body bytes nginx sent since the log was last emptied.
wire_bytes() { awk '{ s += $10 } END { print s + 0 }' "$access"; }

player "$tmp/client"
sync_ok "$tmp/v1.log" --source "$NGINX_URL/v1" --dir "$tmp/client" --key "$pub"
# The player's next start checks v1 and records its files in the cache, so
# the v2 update finds v1's records there, as it usually does.
sync_ok "$tmp/v1-check.log" --source "$NGINX_URL/v1" --dir "$tmp/client" --key "$pub"
# copy_player FROM TO: the data folders that exist.
copy_player() {
  local d
  for d in appdata localappdata; do
    if [[ -d $1.$d ]]; then cp -a "$1.$d" "$2.$d"; fi
  done
}
copy_player "$tmp/client" "$tmp/v1-records"
cp -a "$tmp/client" "$tmp/client-whole"
cp -a "$tmp/client" "$tmp/client-v1"

# 1. Delta update against the whole-file update of the same files.
: >"$access"
player "$tmp/client"
sync_ok "$tmp/delta.log" --source "$NGINX_URL/v2" --dir "$tmp/client" --key "$pub"
delta=$(wire_bytes)
grep -q ' 206 ' "$access" || fail "no range request answered"
# The check reads each changed package along its index and leaves the index
# to the delta download: one request per index.
for f in data/world.pak data/sounds.pak maps/North%20Shore/terrain.pak data/scripts.txt; do
  n=$(grep -cF "GET /${v2_files#"$tmp/web/"}/$f.chunks " "$access" || true)
  ((n == 1)) || fail "$f.chunks asked for $n times"
done
: >"$access"
player "$tmp/client-whole"
sync_ok "$tmp/whole.log" --source "$NGINX_URL/v2-whole" --dir "$tmp/client-whole" --key "$pub"
whole=$(wire_bytes)
same_tree "$tmp/v2" "$tmp/client"
same_tree "$tmp/v2" "$tmp/client-whole"
no_temp_files "$tmp/client"
has_line "$tmp/delta.log" "Дельта-обновление data/world.pak: по сети"
has_line "$tmp/delta.log" "Дельта-обновление maps/North Shore/terrain.pak: по сети"
echo "delta update: $delta bytes on the wire, whole-file update: $whole bytes"
((delta * 100 <= whole * 5)) || fail "delta update sent $delta bytes, more than 5% of $whole"

# 1b. The same update from the release with chunk trees: the check reads each
#     changed package along its tree instead of its index, the download asks
#     for the leaves of the spans the old copy lacks only, and fewer bytes
#     cross the wire than with the index.
cp -a "$tmp/client-v1" "$tmp/client-tree"
copy_player "$tmp/v1-records" "$tmp/client-tree"
: >"$access"
player "$tmp/client-tree"
sync_ok "$tmp/tree.log" --source "$NGINX_URL/v2t" --dir "$tmp/client-tree" --key "$pub"
tree=$(wire_bytes)
same_tree "$tmp/v2" "$tmp/client-tree"
no_temp_files "$tmp/client-tree"
for f in data/world.pak data/sounds.pak maps/North%20Shore/terrain.pak data/scripts.txt; do
  n=$(grep -cF "GET /${v2t_files#"$tmp/web/"}/$f.chunktree " "$access" || true)
  ((n == 1)) || fail "$f.chunktree asked for $n times"
  grep -qF "GET /${v2t_files#"$tmp/web/"}/$f.chunktree.leaves " "$access" || fail "no leaves of $f asked for"
done
! grep -qF '.chunks ' "$access" || fail "a chunk index asked for beside the trees"
has_line "$tmp/tree.log" "Дельта-обновление data/world.pak: по сети"
echo "delta update along chunk trees: $tree bytes on the wire"
((tree < delta)) || fail "the update along trees sent $tree bytes, not fewer than the $delta along indexes"

# 1c. A mirror whose trees are not the signed ones: the indexes serve instead.
#     Leaves that do not add up to their spans: the file comes whole.
cp -a "$tmp/web/v2t" "$tmp/web/v2t-forged"
cp "$(live_files "$tmp/web/v1")/data/world.pak.chunktree" "$(live_files "$tmp/web/v2t-forged")/data/world.pak.chunktree"
leaves="$(live_files "$tmp/web/v2t-forged")/data/sounds.pak.chunktree.leaves"
head -c "$(stat -c %s "$leaves")" /dev/urandom >"$leaves.new" && mv "$leaves.new" "$leaves"
cp -a "$tmp/client-v1" "$tmp/client-tree-forged"
copy_player "$tmp/v1-records" "$tmp/client-tree-forged"
player "$tmp/client-tree-forged"
sync_ok "$tmp/tree-forged.log" --source "$NGINX_URL/v2t-forged" --dir "$tmp/client-tree-forged" --key "$pub"
same_tree "$tmp/v2" "$tmp/client-tree-forged"
no_temp_files "$tmp/client-tree-forged"
has_line "$tmp/tree-forged.log" "Дельта-обновление data/world.pak: по сети"
grep -qF "[log] Дельта-обновление data/sounds.pak невозможно (" "$tmp/tree-forged.log" ||
  fail "forged leaves of data/sounds.pak not refused"
has_line "$tmp/tree-forged.log" "Дельта-обновление maps/North Shore/terrain.pak: по сети"

# 2. One large file truncated, one grown, one replaced by unrelated bytes.
cp -a "$tmp/v2" "$tmp/v3"
truncate -s 9000000 "$tmp/v3/data/world.pak"
head -c 1048576 /dev/urandom >>"$tmp/v3/data/sounds.pak"
head -c 6291456 /dev/urandom >"$tmp/v3/maps/North Shore/terrain.pak"
"$ADMIN" publish --game "$tmp/v3" --out "$tmp/web/v3" --key "$key" --version 3 >/dev/null || fail "publish v3"
: >"$access"
player "$tmp/client"
sync_ok "$tmp/v3.log" --source "$NGINX_URL/v3" --dir "$tmp/client" --key "$pub"
same_tree "$tmp/v3" "$tmp/client"
no_temp_files "$tmp/client"
has_line "$tmp/v3.log" "Дельта-обновление data/world.pak: по сети"
has_line "$tmp/v3.log" "Дельта-обновление data/sounds.pak: по сети"
has_line "$tmp/v3.log" "Дельта-обновление maps/North Shore/terrain.pak невозможно (на диске нет ни одного общего блока), файл загружается целиком"

# 3. A mirror that serves an index other than the signed one: the index is
#    refused and the files come whole, correct.
cp -a "$tmp/web/v2" "$tmp/web/v2-forged"
cp "$(live_files "$tmp/web/v1")/data/world.pak.chunks" "$(live_files "$tmp/web/v2-forged")/data/world.pak.chunks"
cp -a "$tmp/client-v1" "$tmp/client-forged"
player "$tmp/client-forged"
sync_ok "$tmp/forged.log" --source "$NGINX_URL/v2-forged" --dir "$tmp/client-forged" --key "$pub"
same_tree "$tmp/v2" "$tmp/client-forged"
has_line "$tmp/forged.log" "Дельта-обновление data/world.pak невозможно (индекс блоков не совпадает с подписанным манифестом), файл загружается целиком"
has_line "$tmp/forged.log" "Дельта-обновление data/sounds.pak: по сети"

# 4. A server that ignores Range: the 200 answer to a single range is the
#    whole file, taken as it comes (never asked for twice), all correct.
nginx_stop
NGINX_HTTP_EXTRA="max_ranges 0;" nginx_serve "$tmp/web" "$tmp/nginx-norange"
trap remove_workspace EXIT
cp -a "$tmp/client-v1" "$tmp/client-norange"
player "$tmp/client-norange"
sync_ok "$tmp/norange.log" --source "$NGINX_URL/v2" --dir "$tmp/client-norange" --key "$pub"
same_tree "$tmp/v2" "$tmp/client-norange"
no_temp_files "$tmp/client-norange"
# The first file to meet it is taken from that answer; the files after it
# ask that mirror for no ranges at all.
grep -qE "^\[log\] Сервер не поддерживает запросы диапазонов: .+ получен целиком из ответа 200" "$tmp/norange.log" ||
  fail "no file taken from a 200 answer to a range request"
# 5. Copies that already are v2's while the cache still holds v1's records:
#    the check, reading them along their indexes, finds them intact; they stay
#    untouched and of them only the indexes cross the wire.
nginx_stop
NGINX_ACCESS_LOG=1 nginx_serve "$tmp/web" "$tmp/nginx-intact"
trap remove_workspace EXIT
cp -a "$tmp/v2" "$tmp/client-intact"
copy_player "$tmp/v1-records" "$tmp/client-intact"
before=$(stat -c %Y.%i "$tmp/client-intact/data/world.pak")
player "$tmp/client-intact"
sync_ok "$tmp/intact.log" --source "$NGINX_URL/v2" --dir "$tmp/client-intact" --key "$pub"
same_tree "$tmp/v2" "$tmp/client-intact"
[[ $(stat -c %Y.%i "$tmp/client-intact/data/world.pak") == "$before" ]] || fail "an intact copy was rewritten"
! grep -qE '\.pak(\.zst)? ' "$tmp/nginx-intact/logs/access.log" || fail "an intact copy was fetched"
echo "delta_sync_test: ok"
