#!/usr/bin/env bash
# launcher-admin publish-launcher: the files it writes, a signature that
# verifies with the published key, and clear refusals.
set -euo pipefail
admin="$LAUNCHER_BINARY_DIR/launcher-admin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

pub=$("$admin" keygen --out "$work")
printf 'launcher build\n' >"$work/launcher"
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
set -e
echo "publish-launcher: ok"
