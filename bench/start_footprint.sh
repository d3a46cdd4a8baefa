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
source bench/lib/small-release.sh
start_bench_args 3 "$@"
IDLE=${BENCH_IDLE_SECONDS:-30}
export LAUNCHER_SOURCE_DIR=$root LAUNCHER_BINARY_DIR=${dirs[0]}
source bench/lib/window-session.sh
bench_session footprint
small_release_launchers "${dirs[@]}"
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
  launcher_stop_all
  echo "$hwm/$tree/$(((c1 - c0) * 1000 / hz))"
}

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
