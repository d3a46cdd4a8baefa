#!/usr/bin/env bash
# The launcher window's own figures, on this machine, under Xvfb with nginx on
# loopback answering the release, the feeds and the server list:
#   - process start to window shown (median of 5 starts);
#   - memory of the launcher and WebKit's web and network processes (PSS),
#     idle and at the peak of the updates below;
#   - CPU of all of them over 30 s of idling, with the server list's
#     one-second countdowns on screen and with a list that has none;
#   - the floor under the first figure: the same program showing a blank page
#     (preview mode), i.e. what GTK and WebKit's own start cost here;
#   - updates of a fresh folder to a release of 2,000 files (83 MB) and of
#     50,000 small files, pressed in the window: the page lag (the last game
#     file written, by its time, to the window handing the page the
#     completion), the ticks' largest batch of events and of scripts, the
#     event queue's peak length and the peak memory;
#   - the same updates through the window's tick without a window
#     (bench_drain: the update run, the folding queue and drain_host_events),
#     whose scripts are replayed into the page in Chromium (page_ticks.mjs):
#     the page's work per tick, median and worst; and the cost of the
#     verification cache's records of the downloaded files (one flush of
#     their data, then the cache file);
#   - the quick check right after the 50,000-file install: game files opened
#     and its time against a stat-only `find`.
#   bash bench/window_bench.sh   (BENCH_UPDATE_FILES="2000 50000", BENCH_IDLE_SECONDS to change)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export LAUNCHER_SOURCE_DIR=$root LAUNCHER_BINARY_DIR=$root/build
UPDATE_SIZES=${BENCH_UPDATE_FILES:-2000 50000}
IDLE=${BENCH_IDLE_SECONDS:-30}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target launcher-admin launcher bench_drain >/dev/null
page_file=$root/build/frontend/user-index.html
node frontend/build.mjs frontend/user/user-index.html "$page_file"
export LAUNCHER_PAGE_FILE=$page_file
command -v strace >/dev/null || { apt-get install -y -qq strace >/dev/null; }

source bench/lib/window-session.sh
bench_session window

# The releases: 2,000 files of 8 to 72 KiB (83 MB), and 50,000 files of about
# 2 KiB; "$T/srv" names the one the launcher's server answers with.
g++ -std=c++23 -O2 -o "$T/gen_game" bench/gen_game.cpp
make_release() {
  local n=$1 game="$T/game-$1" i d
  if ((n == 2000)); then
    for i in $(seq 1 "$n"); do
      d="$game/data/set$((i % 40))"
      mkdir -p "$d"
      head -c $((8192 + (i * 7919) % 65536)) /dev/urandom >"$d/item$i.bin"
    done
  else
    "$T/gen_game" "$game" --flat --files "$n" --total-mb $((n / 512 + 1)) --seed 7 >/dev/null
  fi
  mkdir -p "$game/bin"
  printf '#!/bin/sh\n' >"$game/bin/client.sh"
  "$root/build/launcher-admin" publish --game "$game" --out "$T/release-$n" --key "$T/keys/manifest.key" \
    --version 1 --no-compress >/dev/null
  add_site_content "$T/release-$n"
}
mkdir -p "$T/keys"
pub=$("$root/build/launcher-admin" keygen --out "$T/keys")
for n in $UPDATE_SIZES; do
  echo "== a release of $n files"
  make_release "$n"
done
first_size=${UPDATE_SIZES%% *}
ln -sfn "$T/release-$first_size" "$T/srv"
nginx_serve "$T/srv" "$T/nginx"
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

launcher_stop

# window_update N: a fresh folder updated to the N-file release from the
# window; sets lag_ms, peak_kib, update_ms and the tick line of the log.
window_update() {
  local n=$1 log="$T/update-$1.log" wid wx wy ux uy done_line done_ms newest
  ln -sfn "$T/release-$n" "$T/srv"
  rm -rf "$T/client" "$T"/appdata/OrvaneLauncher/file_state_cache.json "$T"/local/OrvaneLauncher/file_state_cache.json
  launcher_start "$launcher" "$work" "$log"
  wid=$(x_window "Bench Realm" 30) || fail "no window"
  sleep 3
  read -r wx wy _ _ < <(x_geometry "$wid")
  read -r ux uy < <(node tests/e2e/lib/page-boxes.mjs 1200 750 '#update-game-btn')
  peak_kib=0 own_peak_kib=0
  xdotool mousemove $((wx + ux)) $((wy + uy)) click 1
  local u0 m
  u0=$(date +%s%N)
  for _ in $(seq 1 6000); do
    m=$(pss_kib)
    ((m > peak_kib)) && peak_kib=$m
    m=$(awk '/^Pss:/ {print $2}' "/proc/$LAUNCHER_PID/smaps_rollup" 2>/dev/null || echo 0)
    ((m > own_peak_kib)) && own_peak_kib=$m
    grep -qF 'Обновление завершено успешно' "$log" && break
    sleep 0.1
  done
  update_ms=$((($(date +%s%N) - u0) / 1000000))
  done_line=$(grep -F 'Обновление завершено успешно' "$log" | head -1) || fail "the $n-file update did not finish"
  wait_for_line "$log" 'Окно: ' 10 || true
  tick_line=$(grep -F 'Окно: ' "$log" | tail -1 | sed 's/.*Launcher::gui: //')
  launcher_stop
  done_ms=$(date -d "${done_line%% *}" +%s%3N)
  newest=$(find "$T/client" -type f -printf '%T@\n' | sort -n | tail -1)
  lag_ms=$(awk -v d="$done_ms" -v f="$newest" 'BEGIN { printf "%.0f", d - f * 1000 }')
  same_tree "$T/game-$n" "$T/client"
}

declare -A w_own w_lag w_peak w_ms w_ticks d_line p_line p_layout p_total
for n in $UPDATE_SIZES; do
  echo "== update of $n files in the window"
  window_update "$n"
  w_lag[$n]=$lag_ms w_peak[$n]=$peak_kib w_own[$n]=$own_peak_kib w_ms[$n]=$update_ms w_ticks[$n]=$tick_line
  if ((n == 50000)); then
    echo "== quick check right after the $n-file install"
    quick_best="" find_best=""
    for _ in 1 2 3 4 5; do
      t0=$(date +%s%N)
      build/launcher-admin sync --source "$T/release-$n" --dir "$T/client" --key "$pub" >"$T/quick.log" ||
        fail "quick check failed: $(tail -3 "$T/quick.log")"
      t1=$(date +%s%N)
      find "$T/client" -type f -printf '%s %T@\n' >/dev/null
      t2=$(date +%s%N)
      q=$(((t1 - t0) / 1000000)) f=$(((t2 - t1) / 1000000))
      [[ -z $quick_best || $q -lt $quick_best ]] && quick_best=$q
      [[ -z $find_best || $f -lt $find_best ]] && find_best=$f
    done
    strace -f -qq -e trace=openat -o "$T/strace.txt" build/launcher-admin sync --source "$T/release-$n" \
      --dir "$T/client" --key "$pub" >/dev/null
    quick_opens=$(grep -F "\"$T/client/" "$T/strace.txt" | grep -vc O_DIRECTORY || true)
  fi
  echo "== the same update through the tick, replayed into the page"
  rm -rf "$T/drain-client" "$T/drain-cache.json"
  d_line[$n]=$(build/bench_drain "$T/release-$n" "$T/drain-client" "$T/ticks-$n.jsonl" "$T/drain-cache.json" |
    grep '^lag_ms=')
  page=$(node bench/page_ticks.mjs "$T/ticks-$n.jsonl")
  p_line[$n]=$(sed -n 's/^page_script: //p' <<<"$page")
  p_layout[$n]=$(sed -n 's/^page_script_layout: //p' <<<"$page")
  p_total[$n]=$(sed -n 's/^page_tick_total: //p' <<<"$page")
done
ln -sfn "$T/release-$first_size" "$T/srv"

echo "== CPU while idle with a server list that has no countdowns"
for f in "$T"/srv/site/*/api/home-hero-servers; do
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


printf '\n%-44s %s\n' "measure" "figure"
printf '%-44s %s ms (target <= 1000)\n' "start to window shown, median of 5" "$start_ms"
printf '%-44s %s ms (ratio %s)\n' "  the floor: a blank page, median of 5" "$floor_ms" \
  "$(awk -v a="$start_ms" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %s MiB\n' "memory idle (launcher + WebKit, PSS)" "$((idle_mem / 1024))"
printf '%-44s %s %% of one core (target < 1): %s\n' "CPU idle, ${IDLE} s, countdowns on screen" "$idle_cpu" "$per_process"
printf '%-44s %s %% of one core (target < 1)\n' "CPU idle, ${IDLE} s, no countdowns" "$static_cpu"
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
for n in $UPDATE_SIZES; do
  printf '%s\n' "update of $n files from the window (a fresh folder):"
  printf '  %-42s %s ms (target <= 150); the update took %s ms from the click\n' "page lag (last file written -> completion)" \
    "${w_lag[$n]}" "${w_ms[$n]}"
  printf '  %-42s %s MiB, the launcher process alone %s MiB\n' "memory peak (launcher + WebKit, PSS)" \
    "$((w_peak[$n] / 1024))" "$((w_own[$n] / 1024))"
  printf '  %-42s %s\n' "the window's ticks" "${w_ticks[$n]}"
  printf '  %-42s lag %s ms, %s ticks, at most %s events and %s scripts a tick, queue peak %s (%s of %s events folded on arrival)\n' \
    "through the tick alone (bench_drain)" "$(field lag_ms "${d_line[$n]}")" "$(field ticks "${d_line[$n]}")" \
    "$(field most_events_per_tick "${d_line[$n]}")" "$(field most_scripts_per_tick "${d_line[$n]}")" \
    "$(field queue_peak "${d_line[$n]}")" "$(field folded "${d_line[$n]}")" "$(field received "${d_line[$n]}")"
  printf '  %-42s host %s ms median, %s ms worst\n' "  time per tick" "$(field tick_median_ms "${d_line[$n]}")" \
    "$(field tick_worst_ms "${d_line[$n]}")"
  printf '  %-42s %s (target worst <= 8 ms); with style and layout %s; with the log redraw %s\n' \
    "page script per tick (Chromium replay)" "${p_line[$n]}" "${p_layout[$n]}" "${p_total[$n]}"
  printf '  %-42s %s ms (the update run before it %s ms)\n' "cache records: one flush + cache file" "$(field records_ms "${d_line[$n]}")" \
    "$(field run_ms "${d_line[$n]}")"
done
if [[ -n ${quick_best:-} ]]; then
  printf '%-44s %s ms, find %s ms, ratio %s (target <= 3); game files opened %s (target 0)\n' \
    "quick check right after the 50,000-file install" "$quick_best" "$find_best" \
    "$(awk -v a="$quick_best" -v b="$find_best" 'BEGIN { printf "%.2f", a / b }')" "$quick_opens"
fi
