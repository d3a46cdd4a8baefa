#!/usr/bin/env bash
# The launcher's footprint once its page has loaded, for one or more builds,
# under Xvfb with nginx on loopback answering a small release (the start
# benchmark's set-up): the peak resident memory of the launcher process and of
# its whole tree (WebKit's web and network processes included), and the
# processor time the tree uses over IDLE seconds of idling after the load.
# The builds take turns, RUNS times; the figures are medians.
#   bash bench/start_footprint.sh [RUNS] [LAUNCHER_BINARY_DIR...]   (BENCH_IDLE_SECONDS, default 30)
# FOOTPRINT_PERF=FILE also records a profile of the web process over the 3 s
# after the load (perf record, a software clock) before the idle span begins.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
RUNS=${1:-3}
shift || true
dirs=("$@")
((${#dirs[@]})) || dirs=("$root/build")
IDLE=${BENCH_IDLE_SECONDS:-30}
export LAUNCHER_SOURCE_DIR=$root LAUNCHER_BINARY_DIR=${dirs[0]}
T=$root/bench/work/footprint
rm -rf "$T"
mkdir -p "$T"
source tests/e2e/lib/release.sh
source tests/e2e/lib/launcher.sh
source tests/e2e/lib/xsession.sh
source scripts/lib/nginx-serve.sh
trap 'launcher_stop; x_stop; nginx_stop' EXIT

admin=${dirs[0]}/launcher-admin
mkdir -p "$T/keys" "$T/game/bin" "$T/game/data"
pub=$("$admin" keygen --out "$T/keys")
printf '#!/bin/sh\n' >"$T/game/bin/client.sh"
for i in $(seq 1 20); do head -c 4096 /dev/urandom >"$T/game/data/item$i.bin"; done
"$admin" publish --game "$T/game" --out "$T/release" --key "$T/keys/manifest.key" --version 1 --no-compress >/dev/null
add_site_content "$T/release"
nginx_serve "$T/release" "$T/nginx"
launchers=()
for d in "${dirs[@]}"; do
  export LAUNCHER_BINARY_DIR=$d
  launchers+=("$(build_launcher_for "$NGINX_URL" "$pub" "Bench Realm" 1200 750)")
  cp "${launchers[-1]}" "$T/app/launcher-${#launchers[@]}"
  launchers[-1]=$T/app/launcher-${#launchers[@]}
done
work=$(make_workdir "$T" "$T/client")
x_start 1600x1000
hz=$(getconf CLK_TCK)

tree_pids() {
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" 2>/dev/null); do tree_pids "$c"; done
}
# status_kib PID FIELD: a figure of /proc/PID/status in KiB (0 when gone).
status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
tree_hwm_kib() {
  local sum=0 p
  for p in $(tree_pids "$LAUNCHER_PID"); do sum=$((sum + $(status_kib "$p" VmHWM))); done
  echo "$sum"
}
tree_ticks() {
  local sum=0 p
  for p in $(tree_pids "$LAUNCHER_PID"); do sum=$((sum + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done
  echo "$sum"
}

# footprint EXE LOG: "launcher-peak-KiB tree-peak-KiB idle-cpu-ms"
footprint() {
  launcher_start "$1" "$work" "$2"
  wait_for_line "$2" 'Страница загружена' 30 || { echo "the page did not load: $(tail -3 "$2")" >&2; exit 1; }
  sleep 3
  local c0 c1 hwm tree
  [[ -n ${FOOTPRINT_PERF:-} ]] && perf record -q -e cpu-clock -F 2000 -o "$FOOTPRINT_PERF" -p "$(pgrep -P "$LAUNCHER_PID" -f WebProcess)" -- sleep 3 2>/dev/null
  c0=$(tree_ticks)
  sleep "$IDLE"
  c1=$(tree_ticks)
  hwm=$(status_kib "$LAUNCHER_PID" VmHWM)
  tree=$(tree_hwm_kib)
  local helpers p i
  helpers=$(pgrep -P "$LAUNCHER_PID" 2>/dev/null || true)
  launcher_stop
  for i in $(seq 1 500); do
    for p in $helpers; do kill -0 "$p" 2>/dev/null && break; p=""; done
    [[ -z ${p:-} ]] && break
    sleep 0.01
  done
  rm -rf "$T/local/OrvaneLauncher/WebView2"
  echo "$hwm/$tree/$(((c1 - c0) * 1000 / hz))"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
figure() { tr ' ' '\n' <<<"$1" | grep . | cut -d/ -f"$2" | median; }

declare -A runs
for run in $(seq 1 "$RUNS"); do
  order=("${!launchers[@]}")
  ((run % 2)) || order=($(printf '%s\n' "${order[@]}" | tac))
  for k in "${order[@]}"; do runs[$k]+="$(footprint "${launchers[$k]}" "$T/run$k-$run.log") "; done
done
for k in "${!launchers[@]}"; do
  printf '%-40s peak RSS %s MiB (launcher), %s MiB (with WebKit'"'"'s processes); idle %s s: %s ms of processor   runs: %s\n' \
    "${dirs[$k]}" "$(($(figure "${runs[$k]}" 1) / 1024))" "$(($(figure "${runs[$k]}" 2) / 1024))" "$IDLE" \
    "$(figure "${runs[$k]}" 3)" "${runs[$k]}"
done
