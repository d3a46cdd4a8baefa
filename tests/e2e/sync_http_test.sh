#!/usr/bin/env bash
# A signed release served by nginx on loopback, synced into game folders in
# every state a player's folder can be in.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

new_workspace

make_game "$tmp/game"
pub=$(publish_release "$tmp/game" "$tmp/release" "$tmp/keys")
[[ ${#pub} == 64 ]] || fail "public key '$pub'"
nginx_serve "$tmp/release" "$tmp/nginx"
trap remove_workspace EXIT
src=$NGINX_URL

# 1. An empty folder receives every file.
sync_ok "$tmp/1.log" --source "$src" --dir "$tmp/g" --key "$pub"
same_tree "$tmp/game" "$tmp/g"
no_temp_files "$tmp/g"
has_line "$tmp/1.log" "Подпись манифеста проверена"
has_line "$tmp/1.log" "Манифест получен (game/manifest.json)"

# 2. Nothing to do on an intact folder (quick check, then full check).
sync_ok "$tmp/2.log" --source "$src" --dir "$tmp/g" --key "$pub"
has_line "$tmp/2.log" "Все файлы актуальны"
sync_ok "$tmp/2f.log" --source "$src" --dir "$tmp/g" --key "$pub" --full
has_line "$tmp/2f.log" "Full Check: локальная проверка SHA256"
has_line "$tmp/2f.log" "Все файлы актуальны"

# 3. Damaged, missing, too long and emptied files, and temporary files left
#    by a killed run, are all repaired.
damage "$tmp/g/system/big.bin" 1000
rm "$tmp/g/maps/Deep Forest/level 1.map"
printf 'tail' >>"$tmp/g/textures/ui/atlas.txt"
: >"$tmp/g/textures/odd.pak"
head -c 5000 /dev/urandom >"$tmp/g/system/engine.dll.download"
head -c 100 /dev/urandom >"$tmp/g/textures/odd.pak.download.zst"
printf 'stale' >"$tmp/g/maps/orphan.download"
sync_ok "$tmp/3.log" --source "$src" --dir "$tmp/g" --key "$pub" --parallel 3
same_tree "$tmp/game" "$tmp/g"
no_temp_files "$tmp/g"
has_line "$tmp/3.log" "Удалены старые временные файлы: 3"
has_line "$tmp/3.log" "К загрузке: 4 файлов"
has_line "$tmp/3.log" "Параллельные загрузки: 3"

# 4. A change that keeps size and time passes the quick check (the cache
#    vouches for it) but not the full check. The check after a download is
#    the one that records the fresh files.
sync_ok "$tmp/4r.log" --source "$src" --dir "$tmp/g" --key "$pub"
has_line "$tmp/4r.log" "Все файлы актуальны"
cp -p "$tmp/g/system/big.bin" "$tmp/big.orig"
flip_byte "$tmp/g/system/big.bin" 10
touch -r "$tmp/big.orig" "$tmp/g/system/big.bin"
sync_ok "$tmp/4q.log" --source "$src" --dir "$tmp/g" --key "$pub"
has_line "$tmp/4q.log" "Все файлы актуальны"
sync_ok "$tmp/4f.log" --source "$src" --dir "$tmp/g" --key "$pub" --full
has_line "$tmp/4f.log" "К загрузке: 1 файлов"
same_tree "$tmp/game" "$tmp/g"

# 5. Uncompressed release: every file is fetched as it is.
"$ADMIN" publish --game "$tmp/game" --out "$tmp/release-plain" --key "$tmp/keys/manifest.key" --version 1.2.4 \
  --no-compress >/dev/null || fail "publish --no-compress"
nginx_stop
nginx_serve "$tmp/release-plain" "$tmp/nginx2"
trap remove_workspace EXIT
sync_ok "$tmp/5.log" --source "$NGINX_URL/" --dir "$tmp/g5" --key "$pub"
same_tree "$tmp/game" "$tmp/g5"

# 6. A wrong key fails the run and changes nothing.
other=$("$ADMIN" keygen --out "$tmp/keys2")
sync_fails "$tmp/6.log" --source "$NGINX_URL" --dir "$tmp/g6" --key "$other"
has_line "$tmp/6.log" "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены."
[[ ! -e "$tmp/g6" ]] || [[ -z $(ls -A "$tmp/g6" | grep -vx .launcher_update.lock) ]] ||
  fail "files written despite a bad signature"

# 7. A server that is gone: the run fails with the transport error.
nginx_stop
sync_fails "$tmp/7.log" --source "$NGINX_URL" --dir "$tmp/g7" --key "$pub"
has_line "$tmp/7.log" "Ошибка загрузки манифеста"

echo "sync over nginx: ok"
