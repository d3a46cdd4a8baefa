#!/usr/bin/env bash
# The launcher updating itself in the real window under Xvfb, against nginx on
# loopback. A mirror that sends the new build at 200 bytes a second (a thousand
# seconds for all of it): the offer is accepted with Enter, the download dialog
# shows, Escape cancels it, the running executable stays as it was and the
# launcher goes on. Then the same build at full speed: it replaces the
# executable, is started, and the old process ends with status 0. The "new
# build" is a small script that carries a bundle of version 1.0.19, as a
# launcher build does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

make_game "$T/game"
pub=$(publish_release "$T/game" "$T/release" "$T/keys")
add_site_content "$T/release"
{
  printf '#!/bin/sh\necho "new build started" >"$PWD/new-build.txt"\nexit 0\n'
  head -c 200000 /dev/zero | tr '\0' '#'
  printf '\n\nlauncher-resource=bundle\n\n\nupdater_version = "1.0.19"\nproject_name = "Test Realm"\n\0'
} >"$T/new-build"
chmod +x "$T/new-build"
"$ADMIN" publish-launcher --release "$T/release" --key "$T/keys/manifest.key" --exe "$T/new-build" --platform linux \
  --version 1.0.19 --changelog "Faster start" >/dev/null || fail "publish-launcher"
# Only the launcher build trickles; the rest of the release is served at full speed.
NGINX_ACCESS_LOG=1 NGINX_HTTP_EXTRA='map $uri $build_rate { default 0; /updater/linux/launcher 200; } limit_rate $build_rate; postpone_output 0;' \
  nginx_serve "$T/release" "$T/nginx"

launcher=$(build_launcher_for "$NGINX_URL" "$pub" "Test Realm" 1000 700)
cp "$launcher" "$T/old-build"
work=$(make_workdir "$T" "$T/client")
x_start 1600x1000

# --- the offer, accepted; a trickling download, cancelled --------------------
launcher_start "$launcher" "$work" "$T/run1.log"
wid=$(x_window "Test Realm" 30) || fail "no window"
wait_for_line "$T/run1.log" "Предлагаю обновление до версии 1.0.19" 10 || fail "no offer: $(tail -5 "$T/run1.log")"
sleep 0.5
# The offer dialog holds the focus on its primary button.
xdotool windowactivate --sync "$wid" key Return
wait_for_line "$T/run1.log" "Обновление лаунчера до версии 1.0.19 принято" 10 || fail "the offer was not accepted"
wait_for_line "$T/nginx/logs/access.log" "GET /updater/linux/launcher " 10 ||
  wait_for_line "$T/run1.log" "Загрузка обновления лаунчера 1.0.19" 1 || fail "the build is not being fetched"
wait_for_line "$T/run1.log" "Загрузка обновления лаунчера 1.0.19" 10 || fail "the download did not start"
sleep 3
x_shot "$shots/downloading.png"
# The download dialog holds the focus on its cancel button; Escape cancels too.
xdotool windowactivate --sync "$wid" key Escape
wait_for_line "$T/run1.log" "Обновление лаунчера до версии 1.0.19 отменено пользователем" 10 ||
  fail "Escape did not cancel the download: $(tail -5 "$T/run1.log")"
kill -0 "$LAUNCHER_PID" 2>/dev/null || fail "the launcher ended after the cancel"
cmp -s "$launcher" "$T/old-build" || fail "the executable changed although the download was cancelled"
[[ ! -e $work/new-build.txt ]] || fail "the new build ran"
sleep 0.5
x_shot "$shots/cancelled.png"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"

# --- the same build at full speed: installed and started ---------------------
sed -i 's|limit_rate \$build_rate;||' "$T/nginx/nginx.conf"
kill -HUP "$NGINX_PID"
sleep 1
launcher_start "$launcher" "$work" "$T/run2.log"
wid=$(x_window "Test Realm" 30) || fail "no window on the second start"
wait_for_line "$T/run2.log" "Предлагаю обновление до версии 1.0.19" 10 || fail "no offer on the second start"
sleep 0.5
xdotool windowactivate --sync "$wid" key Return
launcher_wait_exit 30 || fail "the launcher did not end after installing the new build: $(tail -5 "$T/run2.log")"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS after the update"
grep -qF "Исполняемый файл лаунчера заменён версией 1.0.19" "$T/run2.log" || fail "the replacement was not logged"
grep -qF "Новая версия лаунчера 1.0.19 запущена" "$T/run2.log" || fail "the start of the new build was not logged"
cmp -s "$launcher" "$T/new-build" || fail "the executable is not the new build"
wait_for_line "$work/new-build.txt" "new build started" 10 || fail "the new build did not start"
[[ ! -e $T/app/launcher_update.download.exe ]] || fail "the staging file was left"

echo "window self-update test passed"
