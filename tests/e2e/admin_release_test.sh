#!/usr/bin/env bash
# launcher-admin keygen -> publish -> verify, then a tampered release.
set -euo pipefail
admin="$LAUNCHER_BINARY_DIR/launcher-admin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/client/system" "$work/client/worlds"
head -c 200000 /dev/zero > "$work/client/system/engine.dll"
printf 'map data' > "$work/client/worlds/My World.map"

pub=$("$admin" keygen --out "$work/keys")
[[ "$pub" =~ ^[0-9a-f]{64}$ ]] || fail "keygen printed '$pub'"
[[ $(stat -c %a "$work/keys/manifest.key") == 600 ]] || fail "key file mode"
"$admin" keygen --out "$work/keys" 2>/dev/null && fail "keygen overwrote a key"
# The public key can be had again from the key file alone.
[[ $("$admin" key public --key "$work/keys/manifest.key") == "$pub" ]] || fail "key public differs from keygen's"
"$admin" keygen --out "$work/other" >/dev/null
[[ $("$admin" key public --key "$work/other/manifest.key") != "$pub" ]] || fail "key public ignores the file"
"$admin" key public --key "$work/missing.key" >/dev/null 2>&1 && fail "key public without a key file"
"$admin" key private --key "$work/keys/manifest.key" >/dev/null 2>&1 && fail "key accepted an unknown action"

"$admin" publish --game "$work/client" --out "$work/rel" --key "$work/keys/manifest.key" --version 1.2.3 --mandatory
[[ -f "$work/rel/game/manifest.json" && -f "$work/rel/game/manifest.sig" && -f "$work/rel/health" ]] || fail "layout"
live="$work/rel/$(jq -r .base_url "$work/rel/game/manifest.json")"
[[ $live == "$work/rel/releases/"* && -f "$live/system/engine.dll.zst" ]] || fail "no .zst copy"
grep -q '"mandatory_update": true' "$work/rel/game/manifest.json" || fail "mandatory flag"

"$admin" verify --source "$work/rel" --key "$pub" | grep -q '^ok: version 1.2.3, 2 files$' || fail "verify of a good release"

printf 'MAP data' > "$live/worlds/My World.map"
if out=$("$admin" verify --source "$work/rel" --key "$pub"); then fail "tampered release passed"; fi
grep -q 'worlds/My World.map' <<<"$out" || fail "tampered file not named: $out"

"$admin" publish --game "$work/client" --out "$work/rel2" --key "$work/missing.key" --version 1 2>/dev/null \
  && fail "publish without a key file"
"$admin" verify 2>/dev/null && fail "verify without --source"
echo "admin release round trip: ok"
