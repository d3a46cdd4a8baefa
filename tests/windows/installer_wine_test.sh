#!/usr/bin/env bash
# What a player on Windows gets: the programs and the installer signed with a
# code-signing certificate (one made here), the installer run silently under
# Wine in a fresh prefix, launcher-admin.exe from the installed folder syncing
# a game from nginx, and the uninstaller removing all it put there. Checks
# files, not exit codes: a stub that installs nothing would still exit 0.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}" "${LAUNCHER_WINDOWS_BINARY_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"
WB=$LAUNCHER_WINDOWS_BINARY_DIR
for f in launcher.exe launcher-admin.exe WebView2Loader.dll; do [[ -f $WB/$f ]] || fail "no $WB/$f"; done

new_workspace
name="Test Realm"

# --- signatures ---------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test Realm Publisher" \
  -addext keyUsage=digitalSignature -addext extendedKeyUsage=codeSigning \
  -keyout "$tmp/sign.key" -out "$tmp/sign.pem" >/dev/null 2>&1 || fail "no certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Someone Else" \
  -addext extendedKeyUsage=codeSigning -keyout "$tmp/other.key" -out "$tmp/other.pem" >/dev/null 2>&1
mkdir -p "$tmp/build"
cp "$WB/launcher.exe" "$WB/launcher-admin.exe" "$WB/WebView2Loader.dll" "$tmp/build/"
sign=(bash "$LAUNCHER_SOURCE_DIR/scripts/sign-windows.sh" --cert "$tmp/sign.pem" --key "$tmp/sign.key" --name "$name")
"${sign[@]}" "$tmp/build/launcher.exe" "$tmp/build/launcher-admin.exe" >/dev/null || fail "signing the programs"
# verified FILE [CA]: the file's Authenticode signature checks against CA.
verified() { osslsigncode verify -CAfile "${2:-$tmp/sign.pem}" -in "$1" >"$tmp/verify.out" 2>&1; }
# flipped_copy FILE: a copy with one byte of its code changed.
flipped_copy() {
  cp "$1" "$1.flipped"
  flip_byte "$1.flipped" $(($(stat -c %s "$1") / 3))
}
check_signed() {
  verified "$1" || { cat "$tmp/verify.out" >&2; fail "$1: the signature does not verify"; }
  grep -q "Test Realm Publisher" "$tmp/verify.out" || fail "$1: not signed by the project's certificate"
  ! verified "$1" "$tmp/other.pem" || fail "$1: verifies against another certificate"
  flipped_copy "$1"
  ! verified "$1.flipped" || fail "$1: a flipped byte still verifies"
  rm -f "$1.flipped"
}
check_signed "$tmp/build/launcher.exe"
check_signed "$tmp/build/launcher-admin.exe"
! verified "$WB/launcher.exe" || fail "an unsigned program verifies"
# Signing again replaces the signature (one, not two nested).
"${sign[@]}" "$tmp/build/launcher.exe" >/dev/null
verified "$tmp/build/launcher.exe" || fail "re-signed program"
(($(grep -c "^Signer's certificate:" "$tmp/verify.out") == 1)) || fail "signing again nested a second signature"
# A signed program still runs.
WINEPREFIX="$tmp/prefix-run" WINEDEBUG=-all wine "$tmp/build/launcher-admin.exe" --help >/dev/null 2>&1 ||
  fail "the signed launcher-admin.exe does not run"
WINEPREFIX="$tmp/prefix-run" wineserver -k 2>/dev/null || true
rm -rf "$tmp/prefix-run"

# The self-update offers exactly the signed bytes.
built=$(sed -n 's/^updater_version = "\(.*\)"$/\1/p' "$LAUNCHER_SOURCE_DIR/resources/bundle.toml")
"$ADMIN" keygen --out "$tmp/update-keys" >/dev/null
"$ADMIN" publish-launcher --release "$tmp/update" --key "$tmp/update-keys/manifest.key" --exe "$tmp/build/launcher.exe" \
  --platform windows --version "$built" >/dev/null || fail "publish-launcher of the signed program"
cmp -s "$tmp/build/launcher.exe" "$tmp/update/updater/Launcher.exe" || fail "the published build is not the signed one"
grep -q "\"sha256\": \"$(sha256sum <"$tmp/build/launcher.exe" | cut -d' ' -f1)\"" "$tmp/update/updater/version.json" ||
  fail "version.json does not name the signed build's SHA-256"

# --- the installer ------------------------------------------------------------
printf 'project_name = "%s"\nupdater_version = "%s"\nsite_url = "https://realm.example/"\n' "$name" "$built" \
  >"$tmp/bundle.toml"
sed 's/^game_path = .*/game_path = "C:\/realm"/' "$LAUNCHER_SOURCE_DIR/resources/default_config.toml" >"$tmp/config.toml"
bash "$LAUNCHER_SOURCE_DIR/scripts/make-windows-installer.sh" --build "$tmp/build" --bundle "$tmp/bundle.toml" \
  --out "$tmp/setup.exe" --with-admin --config "$tmp/config.toml" >/dev/null || fail "makensis"
"${sign[@]}" "$tmp/setup.exe" >/dev/null || fail "signing the installer"
check_signed "$tmp/setup.exe"

# A fresh prefix; its Desktop folder is a link into HOME.
export HOME="$tmp/home" WINEPREFIX="$tmp/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
mkdir -p "$HOME"
wineboot -i >/dev/null 2>&1 || true
wineserver -w
make_game "$tmp/game"
pub=$(publish_release "$tmp/game" "$tmp/release" "$tmp/keys")
nginx_serve "$tmp/release" "$tmp/nginx"
trap 'wineserver -k 2>/dev/null || true; remove_workspace' EXIT

wine "$tmp/setup.exe" /S >/dev/null 2>&1 || true
wineserver -w
user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -1)
profile="$WINEPREFIX/drive_c/users/$user"
inst="$profile/AppData/Local/Programs/$name"
start_menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$name.lnk"
desktop_links=("$HOME/$name.lnk" "$HOME/Desktop/$name.lnk" "$profile/Desktop/$name.lnk")
desktop_link() { local l; for l in "${desktop_links[@]}"; do [[ -f $l ]] && return 0; done; return 1; }
uninstall_key="[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Test-Realm]"
# key_value NAME: the value of NAME in the uninstall key, as the registry file holds it.
key_value() { KEY=$uninstall_key NAME="\"$1\"" awk '
  BEGIN { key = ENVIRON["KEY"]; name = ENVIRON["NAME"] }
  index($0, key) == 1 { inside = 1; next }
  /^\[/ { inside = 0 }
  inside && index($0, name "=") == 1 { print substr($0, length(name) + 2) }' "$WINEPREFIX/user.reg"; }

for f in launcher.exe launcher-admin.exe WebView2Loader.dll uninstall.exe; do
  [[ -f $inst/$f ]] || fail "not installed: $inst/$f"
done
cmp -s "$inst/launcher.exe" "$tmp/build/launcher.exe" || fail "the installed program is not the signed one"
cmp -s "$inst/config.toml" "$tmp/config.toml" || fail "the configuration is not beside the program"
verified "$inst/launcher.exe" || fail "the installed program's signature"
[[ -f $start_menu ]] || fail "no Start-menu shortcut $start_menu"
desktop_link || fail "no desktop shortcut"
[[ $(key_value DisplayName) == "\"$name\"" ]] || fail "uninstall key: DisplayName '$(key_value DisplayName)'"
[[ $(key_value DisplayVersion) == "\"$built\"" ]] || fail "uninstall key: DisplayVersion"
[[ $(key_value UninstallString) == *'Programs\\'"$name"'\\uninstall.exe\""' ]] ||
  fail "uninstall key: UninstallString $(key_value UninstallString)"
[[ $(key_value QuietUninstallString) == *'uninstall.exe\" /S"' ]] || fail "uninstall key: QuietUninstallString"

# launcher-admin.exe from the installed folder syncs a game from nginx.
wine "$inst/launcher-admin.exe" sync --source "$NGINX_URL" --dir 'C:\game' --key "$pub" >"$tmp/sync.log" 2>&1 ||
  { tail -20 "$tmp/sync.log" >&2; fail "the installed launcher-admin.exe did not sync"; }
same_tree "$tmp/game" "$WINEPREFIX/drive_c/game"

# The uninstaller runs from a copy of itself and returns at once.
wine "$inst/uninstall.exe" /S >/dev/null 2>&1 || true
for _ in $(seq 300); do
  [[ ! -e $inst ]] && break
  sleep 0.2
done
wineserver -w
[[ ! -e $inst ]] || fail "the uninstaller left $(ls "$inst")"
[[ ! -e $start_menu ]] || fail "the uninstaller left the Start-menu shortcut"
! desktop_link || fail "the uninstaller left the desktop shortcut"
[[ -z $(key_value DisplayName) ]] && ! grep -qF "$uninstall_key" "$WINEPREFIX/user.reg" ||
  fail "the uninstaller left the uninstall key"
[[ -d $WINEPREFIX/drive_c/game ]] || fail "the uninstaller removed the game folder"
echo "installer under Wine: ok"
