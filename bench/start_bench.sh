#!/usr/bin/env bash
# Start to window shown, beside the floor (the same program showing a blank
# page in preview mode), for one or more builds of the launcher program, under
# Xvfb with nginx on loopback answering a small release, the feeds and the
# server list. The starts alternate (floor, then each build) so every figure
# sees the same load on the machine; the window is looked for every 10 ms.
# Beside each time: the processor time the launcher and WebKit's processes had
# used when the window showed (all their threads; it varies less than the
# time does on a busy machine).
#   bash bench/start_bench.sh [RUNS] [LAUNCHER_BINARY_DIR...]
#   (default: 9 runs of ./build; give two build folders to compare them)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source bench/lib/small-release.sh
start_bench_args 9 "$@"
export LAUNCHER_SOURCE_DIR=$root LAUNCHER_BINARY_DIR=${dirs[0]}
source bench/lib/window-session.sh
bench_session start

small_release_launchers "${dirs[@]}"

floor_dir="$T/floor"
mkdir -p "$floor_dir/frontend/user"
printf '<!doctype html><html><body style="background:#191e28"></body></html>\n' >"$floor_dir/frontend/user/user-index.html"
printf 'project_name = "Bench Realm"\nwindow_width = 1200\nwindow_height = 750\n' >"$floor_dir/preview.toml"
cp "$work/config.toml" "$floor_dir/"

# cpu_ms PID: milliseconds on a processor of PID, its children and all their threads.
cpu_ms() {
  local ns=0 p t
  for p in "$1" $(pgrep -P "$1" 2>/dev/null); do
    for t in /proc/"$p"/task/*/schedstat; do
      read -r t _ <"$t" 2>/dev/null || continue
      ns=$((ns + t))
    done
  done
  echo $((ns / 1000000))
}

# shown_ms EXE DIR LOG [ARGS...]: milliseconds from the start to the visible
# window, "/", and the processor milliseconds used by then.
shown_ms() {
  local t0 t1 i
  t0=$(date +%s%N)
  launcher_start "$@"
  for i in $(seq 1 3000); do
    xdotool search --onlyvisible --name '^Bench Realm$' >/dev/null 2>&1 && break
    sleep 0.01
  done
  t1=$(date +%s%N)
  local cpu
  cpu=$(cpu_ms "$LAUNCHER_PID")
  launcher_stop_all
  echo "$(((t1 - t0) / 1000000))/$cpu"
}

declare -A runs
for run in $(seq 1 "$RUNS"); do
  runs[floor]+="$(shown_ms "${launchers[0]}" "$floor_dir" "$T/floor$run.log" --preview "$floor_dir/preview.toml") "
  # Every other run takes the builds in reverse order, so none always comes
  # right after the floor.
  order=("${!launchers[@]}")
  ((run % 2)) || order=($(printf '%s\n' "${order[@]}" | tac))
  for k in "${order[@]}"; do
    runs[$k]+="$(shown_ms "${launchers[$k]}" "$work" "$T/start$k-$run.log") "
  done
done
# The runs' fields: 1 the time, 2 the processor time.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
floor_ms=$(figure "${runs[floor]}" 1)
floor_cpu=$(figure "${runs[floor]}" 2)
printf '%-40s median %s ms, processor %s ms   runs (ms/processor ms): %s\n' "floor (blank page)" \
  "$floor_ms" "$floor_cpu" "${runs[floor]}"
for k in "${!launchers[@]}"; do
  m=$(figure "${runs[$k]}" 1)
  c=$(figure "${runs[$k]}" 2)
  printf '%-40s median %s ms, ratio %s; processor %s ms, ratio %s   runs: %s\n' "${dirs[$k]}" "$m" \
    "$(ratio "$m" "$floor_ms")" "$c" "$(ratio "$c" "$floor_cpu")" "${runs[$k]}"
done
