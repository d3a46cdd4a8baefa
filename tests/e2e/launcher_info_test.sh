#!/usr/bin/env bash
# `launcher --version` and `launcher --help` answer on standard output and exit
# 0 at once: no display is needed (none is set), and neither the working
# folder nor the per-user folders get a file (no log, no lock, no desktop
# entry). Any other argument still starts the launcher.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/build-test.sh"
launcher="$LAUNCHER_BINARY_DIR/launcher"
bundle=$(grep -E '^LAUNCHER_BUNDLE:' "$LAUNCHER_BINARY_DIR/CMakeCache.txt" | cut -d= -f2-)
name=$(sed -n 's/^project_name *= *"\(.*\)"$/\1/p' "$bundle")
version=$(sed -n 's/^updater_version *= *"\(.*\)"$/\1/p' "$bundle")
[[ -n $name && -n $version ]] || fail "no project_name or updater_version in $bundle"

mkdir -p "$T/work" "$T/home/Desktop"
run() {
  (cd "$T/work" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" \
    XDG_DATA_HOME="$T/home/.local/share" APPDATA="$T/appdata" LOCALAPPDATA="$T/local" \
    timeout 20 "$launcher" "$@" >"$T/out" 2>"$T/err")
}
nothing_written() {
  local left
  left=$(cd "$T" && find work home appdata local -mindepth 1 ! -path home/Desktop 2>/dev/null || true)
  [[ -z $left ]] || fail "$1 wrote files: $left"
}

run --version || fail "--version: exit status $?"
[[ $(cat "$T/out") == "$name launcher $version" ]] || fail "--version printed: $(cat "$T/out")"
[[ ! -s $T/err ]] || fail "--version wrote to stderr: $(cat "$T/err")"
nothing_written --version

for opt in --help -h; do
  run "$opt" || fail "$opt: exit status $?"
  head -1 "$T/out" | grep -qx "Usage: launcher \[--preview FILE\]" || fail "$opt printed: $(cat "$T/out")"
  grep -q -- "--version" "$T/out" || fail "$opt does not name --version"
  grep -qF "$name" "$T/out" || fail "$opt does not name the project"
  [[ ! -s $T/err ]] || fail "$opt wrote to stderr: $(cat "$T/err")"
  nothing_written "$opt"
done

# Not a question: the launcher starts (it logs its start and, with no display,
# cannot open its window).
run --versions || true
grep -q "Апдейтер запущен" "$T/out" || fail "--versions did not start the launcher: $(cat "$T/out" "$T/err")"
echo "launcher info test: ok"
