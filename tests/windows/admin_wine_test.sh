#!/usr/bin/env bash
# launcher-admin.exe under Wine: syncs a game whose names hold Cyrillic and
# Greek letters and blanks, from nginx on the Linux side of loopback (HTTP)
# and from a local folder; publishes a release that the Linux build verifies
# and syncs. Needs WINEPREFIX set up (scripts/test-windows.sh does it).
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}" "${LAUNCHER_WINDOWS_BINARY_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

WIN_ADMIN="$LAUNCHER_WINDOWS_BINARY_DIR/launcher-admin.exe"
[[ -f $WIN_ADMIN ]] || fail "no $WIN_ADMIN"
# A Linux path as Wine's Z: drive shows it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
win_sync_ok() {
  local log=$1
  shift
  local rc=0
  wine "$WIN_ADMIN" sync "$@" >"$log" 2>&1 || rc=$?
  [[ $rc == 0 ]] || { tail -30 "$log" >&2; fail "launcher-admin.exe sync $* exited $rc"; }
}

new_workspace
make_game "$tmp/game"
mkdir -p "$tmp/game/Карты/Тёмный лес" "$tmp/game/Ελληνικά"
printf 'карта уровня\n' >"$tmp/game/Карты/Тёмный лес/уровень 1.map"
head -c 300000 /dev/urandom >"$tmp/game/Ελληνικά/αρχείο δύο.pak"
head -c 400000 < <(yes 'сжимаемая строка') >"$tmp/game/Карты/описание.txt"
pub=$(publish_release "$tmp/game" "$tmp/release" "$tmp/keys")
nginx_serve "$tmp/release" "$tmp/nginx"
trap remove_workspace EXIT

# 1. Over HTTP from nginx into an empty folder, then nothing left to do.
win_sync_ok "$tmp/1.log" --source "$NGINX_URL" --dir "$(winpath "$tmp/g http")" --key "$pub"
same_tree "$tmp/game" "$tmp/g http"
no_temp_files "$tmp/g http"
has_line "$tmp/1.log" "Подпись манифеста проверена"
win_sync_ok "$tmp/1b.log" --source "$NGINX_URL" --dir "$(winpath "$tmp/g http")" --key "$pub" --full
has_line "$tmp/1b.log" "Все файлы актуальны"

# 2. A damaged and a missing file with Cyrillic names are repaired.
printf 'порча' >>"$tmp/g http/Карты/Тёмный лес/уровень 1.map"
rm "$tmp/g http/Ελληνικά/αρχείο δύο.pak"
win_sync_ok "$tmp/2.log" --source "$NGINX_URL" --dir "$(winpath "$tmp/g http")" --key "$pub"
same_tree "$tmp/game" "$tmp/g http"
has_line "$tmp/2.log" "К загрузке: 2 файлов"

# 3. From a local folder named by a Windows path.
mkdir -p "$tmp/Релизы"
cp -r "$tmp/release" "$tmp/Релизы/версия 1"
win_sync_ok "$tmp/3.log" --source "$(winpath "$tmp/Релизы/версия 1")" --dir "$(winpath "$tmp/g local")" --key "$pub"
same_tree "$tmp/game" "$tmp/g local"
no_temp_files "$tmp/g local"

# 4. A release published under Wine: the Linux build verifies and syncs it.
wpub=$(wine "$WIN_ADMIN" keygen --out "$(winpath "$tmp/win keys")" | tr -d '\r') || fail "keygen under Wine"
[[ ${#wpub} == 64 ]] || fail "public key '$wpub'"
wine "$WIN_ADMIN" publish --game "$(winpath "$tmp/game")" --out "$(winpath "$tmp/win release")" \
  --key "$(winpath "$tmp/win keys/manifest.key")" --version 2.0.0 >"$tmp/4.log" 2>&1 || {
  tail -30 "$tmp/4.log" >&2
  fail "publish under Wine"
}
grep -qF 'Карты/Тёмный лес/уровень 1.map' "$tmp/win release/game/manifest.json" ||
  fail "manifest lacks the Cyrillic name"
"$ADMIN" verify --source "$tmp/win release" --key "$wpub" >"$tmp/4v.log" 2>&1 || {
  cat "$tmp/4v.log" >&2
  fail "the Linux build rejects the release published under Wine"
}
sync_ok "$tmp/4s.log" --source "$tmp/win release" --dir "$tmp/g linux" --key "$wpub"
same_tree "$tmp/game" "$tmp/g linux"

# 5. The version built into a Windows program is read from the .exe itself: the
# Linux admin tool publishes the Windows build only under that version, and
# the Windows tool reads it from its own file as well.
built=$(sed -n 's/^updater_version = "\(.*\)"$/\1/p' "$LAUNCHER_SOURCE_DIR/resources/bundle.toml")
"$ADMIN" publish-launcher --release "$tmp/win launcher" --key "$tmp/win keys/manifest.key" --exe "$WIN_ADMIN" \
  --version "$built" >"$tmp/5.log" 2>&1 || { cat "$tmp/5.log" >&2; fail "the Windows program refused as $built"; }
if "$ADMIN" publish-launcher --release "$tmp/win launcher" --key "$tmp/win keys/manifest.key" --exe "$WIN_ADMIN" \
  --version 99.0 >"$tmp/5b.log" 2>&1; then
  fail "the Windows program published as 99.0"
fi
grep -q "встроенной в .*: $built" "$tmp/5b.log" || { cat "$tmp/5b.log" >&2; fail "no version mismatch named"; }
wine "$WIN_ADMIN" publish-launcher --release "$(winpath "$tmp/win launcher 2")" \
  --key "$(winpath "$tmp/win keys/manifest.key")" --exe "$(winpath "$WIN_ADMIN")" --version "$built" \
  >"$tmp/5w.log" 2>&1 || { tail -30 "$tmp/5w.log" >&2; fail "publish-launcher under Wine"; }

echo "launcher-admin.exe under Wine: ok"
