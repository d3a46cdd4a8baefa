#!/usr/bin/env bash
# launcher-admin publish-launcher: the files it writes, a signature that
# verifies with the published key, and clear refusals.
set -euo pipefail
admin="$LAUNCHER_BINARY_DIR/launcher-admin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

pub=$("$admin" keygen --out "$work")
# fake_build FILE VERSION: a stand-in program that carries a bundle of that
# version the way a launcher build does.
fake_build() {
  printf 'launcher build\n\nlauncher-resource=bundle\n\n\nupdater_version = "%s"\nproject_name = "Demo"\n\0tail\n' \
    "$2" >"$1"
}
fake_build "$work/launcher" 2.0.1
"$admin" publish-launcher --release "$work/rel" --key "$work/manifest.key" --exe "$work/launcher" \
  --version 2.0.1 --changelog "Fixes" >/dev/null

cmp -s "$work/launcher" "$work/rel/updater/Launcher.exe" || fail "executable not copied"
digest=$(sha256sum "$work/launcher" | cut -d' ' -f1)
grep -q "\"sha256\": \"$digest\"" "$work/rel/updater/version.json" || fail "digest missing from version.json"
grep -q '"version": "2.0.1"' "$work/rel/updater/version.json" || fail "version missing"
grep -q '"url": "updater/Launcher.exe"' "$work/rel/updater/version.json" || fail "url missing"

# The signature verifies over the exact bytes of version.json with the public key.
hex="302a300506032b6570032100$pub"
printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" >"$work/pub.der"
openssl pkey -pubin -inform DER -in "$work/pub.der" -out "$work/pub.pem"
base64 -d "$work/rel/updater/version.sig" >"$work/sig.bin"
openssl pkeyutl -verify -pubin -inkey "$work/pub.pem" -rawin -in "$work/rel/updater/version.json" \
  -sigfile "$work/sig.bin" >/dev/null || fail "signature does not verify"
printf ' ' >>"$work/rel/updater/version.json"
if openssl pkeyutl -verify -pubin -inkey "$work/pub.pem" -rawin -in "$work/rel/updater/version.json" \
  -sigfile "$work/sig.bin" >/dev/null 2>&1; then fail "a changed document still verifies"; fi

# Refusals: a missing option, a missing executable, a missing key file.
set +e
"$admin" publish-launcher --release "$work/rel" --key "$work/manifest.key" --exe "$work/launcher" 2>/dev/null
[ $? -eq 2 ] || fail "missing --version accepted"
"$admin" publish-launcher --release "$work/rel" --key "$work/manifest.key" --exe "$work/none" --version 1 2>/dev/null
[ $? -eq 1 ] || fail "missing executable accepted"
"$admin" publish-launcher --release "$work/rel" --key "$work/none.key" --exe "$work/launcher" --version 1 2>/dev/null
[ $? -eq 1 ] || fail "missing key accepted"

# Versions the launcher cannot order, and a version other than the built-in one:
# refused, and nothing published over the release.
before=$(cat "$work/rel/updater/version.json")
for bad in 1.0.19-hotfix v1.0.19 "1.0.19 beta" 1.0.12345678901234567890 01.0.19 1..19; do
  fake_build "$work/bad" "$bad"
  msg=$("$admin" publish-launcher --release "$work/rel" --key "$work/manifest.key" --exe "$work/bad" \
    --version "$bad" 2>&1)
  [ $? -eq 1 ] || fail "version '$bad' accepted"
  [[ $msg == *"не годится"* ]] || fail "version '$bad': $msg"
done
fake_build "$work/labelled" 2.0.1
msg=$("$admin" publish-launcher --release "$work/rel" --key "$work/manifest.key" --exe "$work/labelled" \
  --version 2.0.2 2>&1)
[ $? -eq 1 ] || fail "a build of 2.0.1 published as 2.0.2"
[[ $msg == *"не совпадает с версией, встроенной в"*": 2.0.1"* ]] || fail "mismatch message: $msg"
printf 'no bundle in here\n' >"$work/plain"
msg=$("$admin" publish-launcher --release "$work/rel" --key "$work/manifest.key" --exe "$work/plain" \
  --version 2.0.1 2>&1)
[ $? -eq 1 ] || fail "a file without a built-in version accepted"
[[ $msg == *"не найден встроенный набор проекта"* ]] || fail "no-bundle message: $msg"
[ "$(cat "$work/rel/updater/version.json")" = "$before" ] || fail "a refused build changed the release"
[ ! -e "$work/rel/updater/Launcher.exe.tmp" ] || fail "a refused build left its copy"
set -e

# The real launcher program carries its bundle's version, and only that one is accepted.
if [[ -x $LAUNCHER_BINARY_DIR/launcher ]]; then
  built=$(sed -n 's/^updater_version = "\(.*\)"$/\1/p' "$LAUNCHER_SOURCE_DIR/resources/bundle.toml")
  "$admin" publish-launcher --release "$work/real" --key "$work/manifest.key" --exe "$LAUNCHER_BINARY_DIR/launcher" \
    --version "$built" >/dev/null || fail "the launcher program refused as $built"
  # A Linux program goes to the Linux documents, which a Windows build in the
  # same release leaves alone.
  cmp -s "$LAUNCHER_BINARY_DIR/launcher" "$work/real/updater/linux/launcher" || fail "Linux build not in updater/linux"
  grep -q '"url": "updater/linux/launcher"' "$work/real/updater/linux/version.json" || fail "Linux url missing"
  [[ -s $work/real/updater/linux/version.sig && ! -e $work/real/updater/version.json ]] ||
    fail "Linux documents misplaced"
  "$admin" publish-launcher --release "$work/real" --key "$work/manifest.key" --exe "$work/launcher" \
    --platform windows --version 2.0.1 >/dev/null || fail "a Windows build beside the Linux one"
  cmp -s "$LAUNCHER_BINARY_DIR/launcher" "$work/real/updater/linux/launcher" || fail "the Windows build replaced the Linux one"
  cmp -s "$work/launcher" "$work/real/updater/Launcher.exe" || fail "Windows build not in updater/"
  msg=$("$admin" publish-launcher --release "$work/real3" --key "$work/manifest.key" --exe "$LAUNCHER_BINARY_DIR/launcher" \
    --platform windows --version "$built" 2>&1) && fail "a Linux program published for Windows"
  grep -q "предназначена для linux, а не для windows" <<<"$msg" || fail "platform refusal: $msg"
  "$admin" publish-launcher --release "$work/real3" --key "$work/manifest.key" --exe "$LAUNCHER_BINARY_DIR/launcher" \
    --platform macos --version "$built" 2>/dev/null && fail "an unknown platform accepted"
  [[ ! -e $work/real3/updater/linux/version.json && ! -e $work/real3/updater/version.json ]] || fail "a refused build was published"
  if "$admin" publish-launcher --release "$work/real2" --key "$work/manifest.key" \
    --exe "$LAUNCHER_BINARY_DIR/launcher" --version 99.0 2>/dev/null; then
    fail "the launcher program accepted as 99.0"
  fi
fi
echo "publish-launcher: ok"
