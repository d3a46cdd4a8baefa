#!/usr/bin/env bash
# Release v2 leaves out a file of v1: the sync removes it (and the folder it
# leaves empty), keeps the player's own file beside it, and follows no link
# planted at a dropped name or on the way to one.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

new_workspace
make_game "$tmp/v1"
mkdir -p "$tmp/v1/maps/old" "$tmp/v1/sounds"
printf 'world one\n' >"$tmp/v1/maps/world1.map"
printf 'old map\n' >"$tmp/v1/maps/old/ruins.map"
printf 'boom\n' >"$tmp/v1/sounds/boom.ogg"
pub=$(publish_release "$tmp/v1" "$tmp/release" "$tmp/keys")
nginx_serve "$tmp/release" "$tmp/nginx"
trap remove_workspace EXIT
src=$NGINX_URL

sync_ok "$tmp/1.log" --source "$src" --dir "$tmp/g" --key "$pub"
same_tree "$tmp/v1" "$tmp/g"

# The player's files beside the release's; a link planted at a name v2 drops,
# and a folder link in place of a folder whose files v2 drops.
printf 'my notes\n' >"$tmp/g/maps/notes.txt"
mkdir -p "$tmp/outside"
printf 'precious\n' >"$tmp/outside/boom.ogg"
printf 'precious\n' >"$tmp/outside/world1.map"
rm "$tmp/g/sounds/boom.ogg"
rmdir "$tmp/g/sounds"
ln -s "$tmp/outside" "$tmp/g/sounds"
mv "$tmp/g/one.txt" "$tmp/one.txt.keep"
ln -s "$tmp/outside/world1.map" "$tmp/g/one.txt"

# v2: without maps/world1.map, maps/old/ruins.map, sounds/boom.ogg and one.txt.
cp -r "$tmp/v1" "$tmp/v2"
rm -r "$tmp/v2/maps/world1.map" "$tmp/v2/maps/old" "$tmp/v2/sounds" "$tmp/v2/one.txt"
"$ADMIN" publish --game "$tmp/v2" --out "$tmp/release" --key "$tmp/keys/manifest.key" --version 2.0.0 >/dev/null ||
  fail "publish v2"

sync_ok "$tmp/2.log" --source "$src" --dir "$tmp/g" --key "$pub"
[[ ! -e $tmp/g/maps/world1.map ]] || fail "maps/world1.map left after v2 dropped it"
[[ ! -e $tmp/g/maps/old ]] || fail "the folder left empty stays"
[[ -f $tmp/g/maps/notes.txt ]] || fail "the player's file was removed"
[[ $(cat "$tmp/outside/boom.ogg") == precious ]] || fail "removal went through a folder link"
[[ $(cat "$tmp/outside/world1.map") == precious ]] || fail "removal followed a link"
[[ -L $tmp/g/sounds && -L $tmp/g/one.txt ]] || fail "a link was removed as if it were a game file"
has_line "$tmp/2.log" "Удалён файл, которого нет в новом выпуске: maps/world1.map"
has_line "$tmp/2.log" "Удалён файл, которого нет в новом выпуске: maps/old/ruins.map"
has_line "$tmp/2.log" "Файла sounds/boom.ogg нет в новом выпуске, но он не удалён"
has_line "$tmp/2.log" "Файла one.txt нет в новом выпуске, но он не удалён"

# Nothing more to remove; the player's file still stays.
sync_ok "$tmp/3.log" --source "$src" --dir "$tmp/g" --key "$pub"
has_line "$tmp/3.log" "Все файлы актуальны"
if grep -qF "Удалён файл" "$tmp/3.log"; then fail "a second run removed something"; fi
[[ -f $tmp/g/maps/notes.txt ]] || fail "the player's file was removed by the second run"

echo "dropped files: ok"
