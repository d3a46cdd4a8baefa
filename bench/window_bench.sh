#!/usr/bin/env bash
# The launcher window's own figures, on this machine, under Xvfb with nginx on
# loopback answering the release, the feeds and the server list:
#   - process start to window shown (median of 5 starts);
#   - memory of the launcher and WebKit's web and network processes (PSS),
#     idle and at the peak of a 2,000-file update;
#   - CPU of all of them over 30 s of idling, with the server list's
#     one-second countdowns on screen and with a list that has none;
#   - the floor under the first figure: the same program showing a blank page
#     (preview mode), i.e. what GTK and WebKit's own start cost here;
#   - the window thread's time to drain a burst of 10,000 host events.
#   bash bench/window_bench.sh        (BENCH_FILES, BENCH_IDLE_SECONDS to change)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export LAUNCHER_SOURCE_DIR=$root LAUNCHER_BINARY_DIR=$root/build
FILES=${BENCH_FILES:-2000}
IDLE=${BENCH_IDLE_SECONDS:-30}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target launcher-admin launcher bench_drain >/dev/null

T=$root/bench/work/window
rm -rf "$T"
mkdir -p "$T"
source tests/e2e/lib/release.sh
source tests/e2e/lib/launcher.sh
source tests/e2e/lib/xsession.sh
source scripts/lib/nginx-serve.sh
trap 'launcher_stop; x_stop; nginx_stop' EXIT

echo "== a game of $FILES files"
mkdir -p "$T/game/bin"
for i in $(seq 1 "$FILES"); do
  d="$T/game/data/set$((i % 40))"
  mkdir -p "$d"
  head -c $((8192 + (i * 7919) % 65536)) /dev/urandom >"$d/item$i.bin"
done
printf '#!/bin/sh\n' >"$T/game/bin/client.sh"
pub=$(publish_release "$T/game" "$T/release" "$T/keys")
add_site_content "$T/release"
nginx_serve "$T/release" "$T/nginx"
launcher=$(build_launcher_for "$NGINX_URL" "$pub" "Bench Realm" 1200 750)
work=$(make_workdir "$T" "$T/client")
x_start 1600x1000

# All processes of the launcher: itself and its descendants.
tree_pids() {
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" 2>/dev/null); do tree_pids "$c"; done
}
# sum_over_tree FILE AWK: adds up one figure of /proc/PID/FILE over the tree.
sum_over_tree() {
  local sum=0 p v
  for p in $(tree_pids "$LAUNCHER_PID"); do
    v=$(awk "$2" "/proc/$p/$1" 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
pss_kib() { sum_over_tree smaps_rollup '/^Pss:/ {print $2}'; }
cpu_ticks() { sum_over_tree stat '{print $14 + $15}'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

echo "== start to window shown, each start after one of the floor (5 starts)"
# The floor: the same program showing a blank page (preview mode), i.e. what
# GTK and WebKit's own start cost; started just before each real start, so
# both see the same load on the machine.
floor_dir="$T/floor"
mkdir -p "$floor_dir/frontend/user"
printf '<!doctype html><html><body style="background:#191e28"></body></html>\n' >"$floor_dir/frontend/user/user-index.html"
printf 'project_name = "Bench Realm"\nwindow_width = 1200\nwindow_height = 750\n' >"$floor_dir/preview.toml"
cp "$work/config.toml" "$floor_dir/" 2>/dev/null || true
starts=()
floors=()
for run in 1 2 3 4 5; do
  t0=$(date +%s%N)
  launcher_start "$launcher" "$floor_dir" "$T/floor$run.log" --preview "$floor_dir/preview.toml"
  x_window "Bench Realm" 30 >/dev/null || fail "no window (blank page)"
  t1=$(date +%s%N)
  floors+=($(((t1 - t0) / 1000000)))
  launcher_stop
  rm -rf "$T/local/OrvaneLauncher/WebView2"
  t0=$(date +%s%N)
  launcher_start "$launcher" "$work" "$T/start$run.log"
  x_window "Bench Realm" 30 >/dev/null || fail "no window"
  t1=$(date +%s%N)
  starts+=($(((t1 - t0) / 1000000)))
  if ((run < 5)); then
    launcher_stop
  fi
done
start_ms=$(printf '%s\n' "${starts[@]}" | median)
floor_ms=$(printf '%s\n' "${floors[@]}" | median)
echo "   runs (ms): ${starts[*]}; the floor: ${floors[*]}"

sleep 12  # the unread and new-world pulses (three rounds each) are over
idle_mem=$(pss_kib)
hz=$(getconf CLK_TCK)
declare -A p0
for p in $(tree_pids "$LAUNCHER_PID"); do p0[$p]=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0); done
c0=$(cpu_ticks)
sleep "$IDLE"
c1=$(cpu_ticks)
idle_cpu=$(awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$IDLE" 'BEGIN { printf "%.2f", d / hz / s * 100 }')
per_process=""
for p in "${!p0[@]}"; do
  now=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo "${p0[$p]}")
  per_process+="$(cat "/proc/$p/comm" 2>/dev/null) $(awk -v d=$((now - p0[$p])) -v hz="$hz" -v s="$IDLE" 'BEGIN { printf "%.2f", d / hz / s * 100 }')%  "
done

echo "== memory during a $FILES-file update"
wid=$(x_window "Bench Realm" 5)
read -r wx wy _ _ < <(x_geometry "$wid")
read -r ux uy < <(node tests/e2e/lib/page-boxes.mjs 1200 750 '#update-game-btn')
peak=0
xdotool mousemove $((wx + ux)) $((wy + uy)) click 1
u0=$(date +%s%N)
for _ in $(seq 1 3000); do
  m=$(pss_kib)
  ((m > peak)) && peak=$m
  grep -qF 'Обновление завершено успешно' "$T/start5.log" && break
  sleep 0.2
done
u1=$(date +%s%N)
grep -qF 'Обновление завершено успешно' "$T/start5.log" || fail "the update did not finish"
launcher_stop

echo "== CPU while idle with a server list that has no countdowns"
for f in "$T"/release/site/*/api/home-hero-servers; do
  python3 - "$f" <<'PY'
import json, sys
path = sys.argv[1]
doc = json.load(open(path))
for row in doc.get("rows", []):
    row.pop("bonus_timer", None)
    for sec in row.get("secondaries", []):
        sec.pop("countdown_to_iso", None)
json.dump(doc, open(path, "w"), ensure_ascii=False)
PY
done
launcher_start "$launcher" "$work" "$T/static.log"
x_window "Bench Realm" 30 >/dev/null || fail "no window"
sleep 12
s0=$(cpu_ticks)
sleep "$IDLE"
s1=$(cpu_ticks)
static_cpu=$(awk -v d=$((s1 - s0)) -v hz="$hz" -v s="$IDLE" 'BEGIN { printf "%.2f", d / hz / s * 100 }')
launcher_stop

drain=$(build/bench_drain 10000)

printf '\n%-44s %s\n' "measure" "figure"
printf '%-44s %s ms (target <= 1000)\n' "start to window shown, median of 5" "$start_ms"
printf '%-44s %s ms (ratio %s)\n' "  the floor: a blank page, median of 5" "$floor_ms" \
  "$(awk -v a="$start_ms" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %s MiB\n' "memory idle (launcher + WebKit, PSS)" "$((idle_mem / 1024))"
printf '%-44s %s MiB (update of %s files took %s ms)\n' "memory peak during the update" "$((peak / 1024))" \
  "$FILES" "$(((u1 - u0) / 1000000))"
printf '%-44s %s %% of one core (target < 1): %s\n' "CPU idle, ${IDLE} s, countdowns on screen" "$idle_cpu" "$per_process"
printf '%-44s %s %% of one core (target < 1)\n' "CPU idle, ${IDLE} s, no countdowns" "$static_cpu"
printf '%-44s %s\n' "burst of 10,000 events" "$drain"
