# Helpers of the end-to-end tests: a small game, a signed release of it, checks.
# Source after setting LAUNCHER_BINARY_DIR and LAUNCHER_SOURCE_DIR.

ADMIN="$LAUNCHER_BINARY_DIR/launcher-admin"

# new_workspace: a fresh temporary folder in $tmp, with the per-user folders
# (and so the verification cache) inside it; on exit nginx is stopped, when
# one was started, and the folder removed. Call again after nginx_serve,
# which installs its own exit trap.
new_workspace() {
  tmp=$(mktemp -d)
  export APPDATA="$tmp/appdata" LOCALAPPDATA="$tmp/localappdata"
  trap remove_workspace EXIT
}
remove_workspace() {
  if declare -F nginx_stop >/dev/null; then nginx_stop; fi
  rm -rf "$tmp"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_exit PID SECONDS: waits up to SECONDS for the child PID to end and sets
# EXIT_STATUS to its exit status; false while it still runs.
wait_exit() {
  local i
  for i in $(seq 1 $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then
      EXIT_STATUS=0
      wait "$1" || EXIT_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# make_game DIR: files of every kind a release holds: nested folders, a blank
# in a name, an empty file, a compressible and an incompressible file of a few
# MiB, and files of odd sizes.
make_game() {
  local d=$1
  mkdir -p "$d/system" "$d/maps/Deep Forest" "$d/textures/ui"
  printf 'engine core\n' >"$d/system/engine.dll"
  head -c 3145728 /dev/urandom >"$d/system/big.bin"
  head -c 2500000 < <(yes 'compressible line of the game client') >"$d/textures/ui/atlas.txt"
  head -c 70001 /dev/urandom >"$d/maps/Deep Forest/level 1.map"
  : >"$d/system/empty.ini"
  printf 'x' >"$d/one.txt"
  head -c 1048577 /dev/urandom >"$d/textures/odd.pak"
}

# publish GAME RELEASE KEYDIR [publish options...]: prints the public key.
publish_release() {
  local game=$1 rel=$2 keydir=$3
  shift 3
  local pub
  pub=$("$ADMIN" keygen --out "$keydir") || fail "keygen"
  "$ADMIN" publish --game "$game" --out "$rel" --key "$keydir/manifest.key" --version 1.2.3 "$@" >/dev/null ||
    fail "publish"
  echo "$pub"
}

# live_files RELEASE: the folder of RELEASE that holds its live files (the one
# its manifest's base_url names; "game" without one).
live_files() {
  local base
  base=$(jq -r '.base_url // ""' "$1/game/manifest.json") || fail "no manifest in $1"
  if [[ -z $base || $base == *://* ]]; then echo "$1/game"; else echo "$1/$base"; fi
}

# flip_byte FILE OFFSET: inverts one byte in place (same length, and always a
# change, whatever the byte was).
flip_byte() {
  local old
  old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  [[ -n $old ]] || fail "no byte at $2 in $1"
  printf "\\$(printf '%03o' $((255 - old)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
  [[ $(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ') == $((255 - old)) ]] || fail "byte $2 of $1 not flipped"
}

# damage FILE OFFSET: flips one byte and moves the modification time to
# another second, as a later write would (the check compares times in whole
# seconds, and the test runs within one).
damage() {
  flip_byte "$1" "$2"
  touch -d '2001-02-03 04:05:06' "$1"
}

# same_tree A B: both folders hold the same files with the same bytes (the
# lock file an update leaves at the top of a game folder aside).
same_tree() {
  diff -r -x .launcher_update.lock "$1" "$2" >/dev/null || {
    diff -r -x .launcher_update.lock "$1" "$2" | head -20 >&2 || true
    fail "folders differ: $1 $2"
  }
}

# no_temp_files DIR
no_temp_files() {
  local left
  left=$(find "$1" -name '*.download' -o -name '*.download.zst' | head -5)
  [[ -z $left ]] || fail "temporary files left: $left"
}

# sync_ok LOG ARGS...: runs a sync that must succeed, output in LOG.
sync_ok() {
  local log=$1
  shift
  "$ADMIN" sync "$@" >"$log" 2>&1 || { tail -30 "$log" >&2; fail "sync $* exited $?"; }
}

# sync_fails LOG ARGS...: runs a sync that must fail.
sync_fails() {
  local log=$1
  shift
  if "$ADMIN" sync "$@" >"$log" 2>&1; then
    tail -30 "$log" >&2
    fail "sync $* succeeded but should fail"
  fi
}

# has_line LOG TEXT
has_line() {
  grep -qF -- "$2" "$1" || { tail -30 "$1" >&2; fail "'$2' not in $1"; }
}
