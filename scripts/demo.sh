#!/usr/bin/env bash
# The launcher's main job on this machine: publish a demo game with news, a
# changelog and a game-server list, serve it with nginx on loopback, build the
# launcher with a bundle that points at it (and a key made now), and start the
# launcher window.
#   With a display: the window is yours; close it to end the demo.
#   Without one (DISPLAY unset): it runs under Xvfb, presses "Update" and
#   "Play" itself and leaves screenshots in demo/screenshots/ (the page in
#   every language and state in demo/screenshots/page/).
# Everything it writes stays in demo/ (git-ignored).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export LAUNCHER_SOURCE_DIR=$root LAUNCHER_BINARY_DIR=$root/build

bash scripts/install-deps.sh
echo "== building the launcher and launcher-admin"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target launcher-admin launcher >/dev/null

demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo"
T=$demo  # the helpers below keep their files here
source "$root/tests/e2e/lib/release.sh"
source "$root/tests/e2e/lib/launcher.sh"
source "$root/scripts/lib/nginx-serve.sh"

echo "== generating the demo game"
g=$demo/game
mkdir -p "$g/bin" "$g/data" "$g/worlds/aster" "$g/worlds/veyra" "$g/audio"
head -c 48000000 /dev/urandom >"$g/data/core.pak"
head -c 32000000 < <(yes 'demo terrain row 0123456789abcdef') >"$g/worlds/aster/terrain.map"
for i in 1 2 3 4 5 6; do head -c $((i * 700000)) /dev/urandom >"$g/worlds/veyra/region $i.map"; done
head -c 6000000 /dev/urandom >"$g/audio/ambience.ogg"
printf '[client]\nwindowed = true\n' >"$g/data/client.ini"
cat >"$g/bin/client.sh" <<EOF
#!/bin/sh
# The demo's game client: it only leaves a note that it was started.
echo "The demo game client was started in \$PWD at \$(date)" >"$demo/game-started.txt"
EOF

echo "== generating a signing key (kept in demo/keys, never committed)"
pub=$(publish_release "$g" "$demo/release" "$demo/keys")
echo "public key: $pub"
add_site_content "$demo/release"

NGINX_ACCESS_LOG=1 nginx_serve "$demo/release" "$demo/nginx"
echo "== serving the release, news, changelog and server list at $NGINX_URL"

echo "== building the launcher for this release (demo/app/realm-launcher)"
launcher=$(build_launcher_for "$NGINX_URL" "$pub" "Tessaris Demo" 1200 750)
work=$(make_workdir "$demo" "$demo/client")

if [[ -n ${DISPLAY:-} ]]; then
  echo "== starting the launcher; the game folder is demo/client. Close the window to end the demo."
  launcher_start "$launcher" "$work" "$demo/launcher.log"
  wait "$LAUNCHER_PID" || true
  LAUNCHER_PID=""
  exit 0
fi

source "$root/tests/e2e/lib/xsession.sh"
trap 'launcher_stop; x_stop; nginx_stop' EXIT
shots=$demo/screenshots
mkdir -p "$shots"
echo "== no display: running the launcher under Xvfb"
x_start 1600x1000
launcher_start "$launcher" "$work" "$demo/launcher.log"
wid=$(x_window "Tessaris Demo" 30) || { tail -20 "$demo/launcher.log" >&2; fail "the launcher window did not appear"; }
xdotool windowmove "$wid" 200 125
sleep 3
read -r wx wy ww wh < <(x_geometry "$wid")
shot() { import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$shots/$1"; echo "   $shots/$1"; }
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
mapfile -t boxes < <(node "$root/tests/e2e/lib/page-boxes.mjs" "$ww" "$wh" \
  '#update-game-btn' '#btn-play-game' '#news-toggle-btn' '#changelog-toggle-btn' '#details-panel-toggle')

echo "== screenshots"
shot 01-start.png
click ${boxes[0]}
wait_for_line "$demo/launcher.log" 'Обновление завершено успешно' 120 || fail "the update did not complete"
sleep 0.5
shot 02-updated.png
click ${boxes[4]}
sleep 1
shot 03-details.png
click ${boxes[4]}
click ${boxes[2]}
sleep 1
shot 04-news.png
click ${boxes[2]}
click ${boxes[3]}
sleep 1
shot 05-changelog.png
click ${boxes[3]}
click ${boxes[1]}
for _ in $(seq 1 100); do [[ -f $demo/game-started.txt ]] && break; sleep 0.1; done
sleep 1
shot 06-played.png
[[ -f $demo/game-started.txt ]] || fail "Play did not start the demo client"
rm -f "$demo/client/game-started.txt"
same_tree "$g" "$demo/client"
xdotool windowactivate --sync "$wid" key alt+F4
launcher_wait_exit 10 || true
echo "== the page in every language and state (demo/screenshots/page)"
node "$root/tests/page/screenshots.mjs" "$shots/page"
echo "== done: demo/client matches the release, the game client was started ($(cat "$demo/game-started.txt"))"
