#!/usr/bin/env bash
# File names that are URL syntax or need encoding (a blank, '#', '?', '%',
# '+', Cyrillic) fetched over HTTP from nginx: from a signed release published
# with --base-url, and from a hand-written manifest whose files are named by
# base_url and by url_override.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"

new_workspace

# Everything nginx serves lives below $tmp/www; it starts before the release
# is written, so the release can name its own address.
mkdir -p "$tmp/www"
nginx_serve "$tmp/www" "$tmp/nginx"
trap remove_workspace EXIT

# 1. A signed release published with --base-url: every name publish accepts.
game="$tmp/game"
mkdir -p "$game/worlds/deep forest" "$game/дані"
printf 'blank' >"$game/worlds/deep forest/aster 1.map"
printf 'hash' >"$game/worlds/pack#2.bin"
printf 'percent' >"$game/worlds/100%.bin"
printf 'escape-like' >"$game/worlds/a%20b.bin"
printf 'plus' >"$game/worlds/a+b.bin"
printf 'cyrillic' >"$game/дані/файл.bin"
head -c 300000 < <(yes 'compressible line') >"$game/worlds/big pack#1.bin"
pub=$("$ADMIN" keygen --out "$tmp/keys") || fail "keygen"
"$ADMIN" publish --game "$game" --out "$tmp/www/rel" --key "$tmp/keys/manifest.key" --version 1.0.0 \
  --base-url "$NGINX_URL/rel" >/dev/null || fail "publish"
grep -qF "\"base_url\": \"$NGINX_URL/rel/releases/" "$tmp/www/rel/game/manifest.json" || fail "base_url not written"

sync_ok "$tmp/1.log" --source "$NGINX_URL/rel" --dir "$tmp/g1" --key "$pub"
same_tree "$game" "$tmp/g1"
no_temp_files "$tmp/g1"
"$ADMIN" verify --source "$NGINX_URL/rel" --key "$pub" >"$tmp/verify.log" 2>&1 ||
  { cat "$tmp/verify.log" >&2; fail "verify of a --base-url release"; }
has_line "$tmp/verify.log" "ok: version 1.0.0, 7 files"

# 2. A manifest written by hand (no key): '?' in a name, which publish
#    refuses, and overrides that are URLs with blanks and Cyrillic letters.
files="$tmp/www/files"
mkdir -p "$files/по дорозі" "$tmp/www/other place"
printf 'question' >"$files/what?.bin"
printf 'override blank' >"$tmp/www/other place/o 1.bin"
printf 'override cyrillic' >"$files/по дорозі/ї.bin"
entry() { # entry PATH FILE [URL_OVERRIDE]
  local size sha
  size=$(stat -c %s "$2")
  sha=$(sha256sum "$2" | cut -d' ' -f1)
  printf '{"path": "%s", "size": %s, "sha256": "%s"%s}' "$1" "$size" "$sha" "${3:+, \"url_override\": \"$3\"}"
}
mkdir -p "$tmp/www/hand/game"
{
  printf '{"version": "1", "base_url": "%s", "files": [\n' "$NGINX_URL/files"
  entry "what?.bin" "$files/what?.bin"
  printf ',\n'
  entry "o 1.bin" "$tmp/www/other place/o 1.bin" "$NGINX_URL/other place/o 1.bin"
  printf ',\n'
  entry "дорога/ї.bin" "$files/по дорозі/ї.bin" "$NGINX_URL/files/по дорозі/ї.bin"
  printf '\n]}\n'
} >"$tmp/www/hand/game/manifest.json"
sync_ok "$tmp/2.log" --source "$NGINX_URL/hand" --dir "$tmp/g2"
[[ $(cat "$tmp/g2/what?.bin") == question ]] || fail "what?.bin"
[[ $(cat "$tmp/g2/o 1.bin") == "override blank" ]] || fail "o 1.bin"
[[ $(cat "$tmp/g2/дорога/ї.bin") == "override cyrillic" ]] || fail "дорога/ї.bin"
no_temp_files "$tmp/g2"

echo "ok"
