#!/usr/bin/env bash
# The launcher's main job, end to end on this machine: build the release tool,
# make a signing key, publish a small demo game, serve it with nginx on
# loopback, sync a game folder from it with the launcher's own patcher, then
# damage a file and watch the next sync repair it.
# Everything it writes stays in demo/ (git-ignored).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
echo "== building launcher-admin"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target launcher-admin >/dev/null
admin=$root/build/launcher-admin

demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo/game/system" "$demo/game/maps" "$demo/game/textures"
# Keep the demo's verification cache out of the user's own folders.
export APPDATA="$demo/appdata" LOCALAPPDATA="$demo/localappdata"

echo "== generating the demo game"
printf '[Engine]\nGameName=Demo\n' >"$demo/game/system/Default.ini"
head -c 24000000 /dev/urandom >"$demo/game/system/engine.pak"
head -c 16000000 < <(yes 'demo texture row 0123456789abcdef') >"$demo/game/textures/World.utx"
for i in 1 2 3 4 5 6; do head -c $((i * 400000)) /dev/urandom >"$demo/game/maps/Map $i.unr"; done
: >"$demo/game/system/empty.log"

echo "== generating a signing key (kept in demo/keys, never committed)"
pub=$("$admin" keygen --out "$demo/keys")
echo "public key: $pub"

echo "== publishing the release into demo/release"
"$admin" publish --game "$demo/game" --out "$demo/release" --key "$demo/keys/manifest.key" --version 1.0.0

source "$root/scripts/lib/nginx-serve.sh"
nginx_serve "$demo/release" "$demo/nginx"
echo "== serving it with nginx at $NGINX_URL"

echo "== sync into an empty game folder (demo/client)"
"$admin" sync --source "$NGINX_URL" --dir "$demo/client" --key "$pub" --parallel 4

echo "== damaging demo/client/system/engine.pak and removing a map"
printf 'damage' | dd of="$demo/client/system/engine.pak" bs=1 seek=4096 conv=notrunc status=none
rm "$demo/client/maps/Map 3.unr"

echo "== sync again: only what differs is fetched"
"$admin" sync --source "$NGINX_URL" --dir "$demo/client" --key "$pub"

diff -r "$demo/game" "$demo/client" >/dev/null
echo "== demo/client is identical to the published game."
