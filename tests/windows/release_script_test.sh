#!/usr/bin/env bash
# scripts/release.sh end to end: from a project bundle, a game folder, the
# release key and a code-signing certificate (made here) to a mirror folder
# that both platforms' launchers update from and packages for players.
# The Release build trees are kept under LAUNCHER_RELEASE_BUILD_ROOT (a
# second run rebuilds only what changed).
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}" "${LAUNCHER_WINDOWS_BINARY_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
root=${LAUNCHER_RELEASE_BUILD_ROOT:-$LAUNCHER_WINDOWS_BINARY_DIR/release-build}

new_workspace
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test Realm Publisher" \
  -addext keyUsage=digitalSignature -addext extendedKeyUsage=codeSigning \
  -keyout "$tmp/sign.key" -out "$tmp/sign.pem" >/dev/null 2>&1 || fail "no certificate"
pub=$("$ADMIN" keygen --out "$tmp/keys")
sed -e 's/^project_name = .*/project_name = "Test Realm"/' \
  -e "s/^manifest_public_key = .*/manifest_public_key = \"$pub\"/" \
  "$LAUNCHER_SOURCE_DIR/resources/bundle.toml" >"$tmp/realm.toml"
version=$(sed -n 's/^updater_version = "\(.*\)"$/\1/p' "$tmp/realm.toml")
make_game "$tmp/game"

bash "$LAUNCHER_SOURCE_DIR/scripts/release.sh" --bundle "$tmp/realm.toml" --key "$tmp/keys/manifest.key" \
  --out "$tmp/out" --game "$tmp/game" --game-version 2.0.0 --sequence next --keep 3 --changelog "Faster start" \
  --cert "$tmp/sign.pem" --sign-key "$tmp/sign.key" --windows-deps "$LAUNCHER_WINDOWS_BINARY_DIR/deps" \
  --build-root "$root" --jobs "${LAUNCHER_JOBS:-6}" >"$tmp/release.log" 2>&1 ||
  { tail -40 "$tmp/release.log" >&2; fail "release.sh"; }
m=$tmp/out/mirror p=$tmp/out/packages

# The mirror: the game release (verified by the tool), the launcher updates of both platforms.
"$ADMIN" verify --source "$m" --key "$pub" | grep -q '^ok: version 2.0.0, ' || fail "the game release does not verify"
for docs in updater updater/linux; do
  exe=Launcher.exe
  [[ $docs == updater/linux ]] && exe=launcher
  [[ -f $m/$docs/$exe && -s $m/$docs/version.sig ]] || fail "no launcher update in $docs"
  grep -q "\"sha256\": \"$(sha256sum <"$m/$docs/$exe" | cut -d' ' -f1)\"" "$m/$docs/version.json" ||
    fail "$docs/version.json does not name its program"
  grep -q "\"version\": \"$version\"" "$m/$docs/version.json" || fail "$docs/version.json: version"
  grep -q '"changelog": "Faster start"' "$m/$docs/version.json" || fail "$docs/version.json: changelog"
done
[[ $(head -c 2 "$m/updater/Launcher.exe") == MZ ]] || fail "updater/Launcher.exe is no Windows program"
[[ $(head -c 4 "$m/updater/linux/launcher" | tail -c 3) == ELF ]] || fail "updater/linux/launcher is no Linux program"
# Built with the bundle: its name is in both programs.
grep -qa 'project_name = "Test Realm"' "$m/updater/linux/launcher" || fail "the Linux program lacks the bundle"
grep -qa 'project_name = "Test Realm"' "$m/updater/Launcher.exe" || fail "the Windows program lacks the bundle"

# Signed: the offered Windows build, both programs and the installer.
setup=$p/realm-$version-setup.exe
for f in "$m/updater/Launcher.exe" "$p/windows/launcher.exe" "$p/windows/launcher-admin.exe" "$setup"; do
  [[ -f $f ]] || fail "no $f"
  osslsigncode verify -CAfile "$tmp/sign.pem" -in "$f" >/dev/null 2>&1 || fail "$f is not signed by the project"
done
cmp -s "$m/updater/Launcher.exe" "$p/windows/launcher.exe" || fail "the update is not the signed program"
# A .deb when the build has CPack DEB rules.
if grep -q 'DEB' "$root/linux/CPackConfig.cmake" 2>/dev/null; then
  debs=("$p"/*.deb)
  [[ -f ${debs[0]} ]] || fail "the build has DEB rules but no .deb was made"
  for d in "${debs[@]}"; do dpkg-deb --info "$d" >/dev/null || fail "$d is no Debian package"; done
else
  grep -q "makes no .deb" "$tmp/release.log" || fail "release.sh did not say that no .deb was made"
fi
echo "release.sh: ok"
