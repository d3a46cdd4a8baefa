#!/usr/bin/env bash
# A signed release in a local folder, synced through a plain path and through
# a file:// URL.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export APPDATA="$tmp/appdata" LOCALAPPDATA="$tmp/localappdata"

make_game "$tmp/game"
pub=$(publish_release "$tmp/game" "$tmp/release" "$tmp/keys")

for form in path url; do
  if [[ $form == path ]]; then src="$tmp/release"; else src="file://$tmp/release"; fi
  g="$tmp/g-$form"

  # An empty folder.
  sync_ok "$tmp/$form-1.log" --source "$src" --dir "$g" --key "$pub"
  same_tree "$tmp/game" "$g"
  has_line "$tmp/$form-1.log" "Подпись манифеста проверена"

  # Damaged, missing, too long and emptied files; stale temporary files.
  damage "$g/system/big.bin" 7
  rm "$g/one.txt"
  printf 'more' >>"$g/system/engine.dll"
  : >"$g/maps/Deep Forest/level 1.map"
  printf 'half' >"$g/system/big.bin.download"
  printf 'half' >"$g/textures/ui/atlas.txt.download.zst"
  sync_ok "$tmp/$form-2.log" --source "$src" --dir "$g" --key "$pub" --parallel 2
  same_tree "$tmp/game" "$g"
  no_temp_files "$g"
  has_line "$tmp/$form-2.log" "Удалены старые временные файлы: 2"
  has_line "$tmp/$form-2.log" "К загрузке: 4 файлов"

  # Intact: nothing to do.
  sync_ok "$tmp/$form-3.log" --source "$src" --dir "$g" --key "$pub" --full
  has_line "$tmp/$form-3.log" "Все файлы актуальны"
done

# A release file changed after publishing is refused by its digest and the
# game file is left as it was; the run reports the given-up file.
cp -r "$tmp/release" "$tmp/release-bad"
find "$(live_files "$tmp/release-bad")" -name 'engine.dll*' -exec sh -c 'printf "evil" >"$1"' _ {} \;
printf 'keep' >"$tmp/g-path/system/engine.dll"
sync_fails "$tmp/bad.log" --source "$tmp/release-bad" --dir "$tmp/g-path" --key "$pub"
has_line "$tmp/bad.log" "Не удалось скачать 1 из 1 файлов"
[[ $(cat "$tmp/g-path/system/engine.dll") == keep ]] || fail "game file replaced by a file of the wrong digest"
no_temp_files "$tmp/g-path"

echo "sync from a local folder: ok"
