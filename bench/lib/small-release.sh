# What the start benchmarks share (functions only; the last two need
# window-session.sh and $T, made by bench_session):
#   start_bench_args DEFAULT_RUNS [RUNS] [LAUNCHER_BINARY_DIR...]  sets RUNS and
#       the array `dirs` of build folders (./build without any).
#   small_release_launchers DIR...  a small signed release (20 files) with the
#       feeds, served by nginx on loopback; for every build folder DIR its
#       launcher for that release, a window named "Bench Realm" of 1200 x 750,
#       copied to $T/app (their paths in the array `launchers`); the working
#       folder `work`; and the X session.
#   launcher_stop_all  stops the launcher and waits for WebKit's helper
#       processes, which end with it (the next start would meet them), then
#       forgets the web view's data, so every start is a first start.

start_bench_args() {
  RUNS=${2:-$1}
  dirs=("${@:3}")
  ((${#dirs[@]})) || dirs=("$PWD/build")
}

small_release_launchers() {
  local admin=$1/launcher-admin pub d i
  mkdir -p "$T/keys" "$T/game/bin" "$T/game/data"
  pub=$("$admin" keygen --out "$T/keys")
  printf '#!/bin/sh\n' >"$T/game/bin/client.sh"
  for i in $(seq 1 20); do head -c 4096 /dev/urandom >"$T/game/data/item$i.bin"; done
  "$admin" publish --game "$T/game" --out "$T/release" --key "$T/keys/manifest.key" --version 1 --no-compress >/dev/null
  add_site_content "$T/release"
  nginx_serve "$T/release" "$T/nginx"
  launchers=()
  for d in "$@"; do
    export LAUNCHER_BINARY_DIR=$d
    launchers+=("$(build_launcher_for "$NGINX_URL" "$pub" "Bench Realm" 1200 750)")
    cp "${launchers[-1]}" "$T/app/launcher-${#launchers[@]}"
    launchers[-1]=$T/app/launcher-${#launchers[@]}
  done
  work=$(make_workdir "$T" "$T/client")
  x_start 1600x1000
}

launcher_stop_all() {
  local helpers p i
  helpers=$(pgrep -P "$LAUNCHER_PID" 2>/dev/null || true)
  launcher_stop
  for i in $(seq 1 500); do
    for p in $helpers; do kill -0 "$p" 2>/dev/null && break; p=""; done
    [[ -z ${p:-} ]] && break
    sleep 0.01
  done
  rm -rf "$T/local/OrvaneLauncher/WebView2"
}

# median: the middle one of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# figure RUNS FIELD: the median of one "/"-separated field of the runs (separated by spaces).
figure() { tr ' ' '\n' <<<"$1" | grep . | cut -d/ -f"$2" | median; }
