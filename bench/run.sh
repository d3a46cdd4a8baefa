#!/usr/bin/env bash
# Benchmarks of the patcher against standard tools, measured side by side in
# one run on a synthetic game generated here (bench/data, git-ignored).
#
#   bash bench/run.sh
#
# Environment: BENCH_SIZE_MB (default 2048) and BENCH_FILES (default 2000) size
# the game; BENCH_MANY_FILES (default 50000) the many-files game of the quick
# check; BENCH_REPEAT (default 1) runs each timing that often and keeps the best
# (the quick check, a fraction of a second, at least 5 times on both sides, so
# one scheduling hiccup does not decide the ratio);
# BENCH_ONLY (default all) a comma-separated choice of the sections download,
# full, quick and delta, e.g. BENCH_ONLY=quick BENCH_MANY_FILES=50000 bash bench/run.sh.
# BENCH_DELTA_MB (default 1024) sizes the four large packages of the delta
# update (v1 to a v2 with about 1% of every package changed, inserted or
# removed in four places), compared with the whole-file update, zsync,
# zchunk, casync and rsync's delta algorithm; the sync updates start once
# with v1's records in the verification cache (the usual case) and once with
# it empty. A second v2 ("v2s") changes the same packages in 256 small
# places (0.5% in all), as a packer rewrites many small assets in place.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

SIZE_MB=${BENCH_SIZE_MB:-2048}
FILES=${BENCH_FILES:-2000}
MANY=${BENCH_MANY_FILES:-50000}
REPEAT=${BENCH_REPEAT:-1}
ONLY=${BENCH_ONLY:-download,full,quick,delta}
DELTA_MB=${BENCH_DELTA_MB:-1024}
want() { [[ ,$ONLY, == *,$1,* ]]; }

need=()
for tool in nginx:nginx-light zsync:zsync zck:zchunk casync:casync rsync:rsync aria2c:aria2 curl:curl openssl:openssl strace:strace g++:g++ cmake:cmake ninja:ninja-build; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  echo "bench: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

data=$root/bench/data
work=$root/bench/work
mkdir -p "$data" "$work"

echo "== build (Release)"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_GUI=OFF >/dev/null
cmake --build build-bench --target launcher-admin edit_file >/dev/null
admin=$root/build-bench/launcher-admin
edit_file=$root/build-bench/tests/edit_file
g++ -std=c++23 -O2 -o "$work/gen_game" bench/gen_game.cpp

# --- data, generated once per size (each game on its own) ---------------------
if [[ ! -f $work/keys/manifest.key || ! -f $work/pub ]]; then
  rm -rf "$work/keys" "$data"
  "$admin" keygen --out "$work/keys" >"$work/pub"
fi
mkdir -p "$data"
stamp="size=$SIZE_MB files=$FILES v2"
if (want download || want full) && [[ ! -f $data/stamp || $(cat "$data/stamp") != "$stamp" ]]; then
  echo "== generating the synthetic game ($SIZE_MB MiB in $FILES files)"
  rm -rf "$data/game" "$data/release-plain" "$data/release-zst"
  "$work/gen_game" "$data/game" --total-mb "$SIZE_MB" --files "$FILES"
  "$admin" publish --game "$data/game" --out "$data/release-plain" --key "$work/keys/manifest.key" --version 1 \
    --no-compress >/dev/null
  "$admin" publish --game "$data/game" --out "$data/release-zst" --key "$work/keys/manifest.key" --version 1 >/dev/null
  echo "$stamp" >"$data/stamp"
fi
many_stamp="many=$MANY v2"
if want quick && [[ ! -f $data/many-stamp || $(cat "$data/many-stamp") != "$many_stamp" ]]; then
  echo "== generating the many-files game ($MANY small files)"
  rm -rf "$data/many" "$data/release-many"
  "$work/gen_game" "$data/many" --flat --files "$MANY" --total-mb $((MANY / 512 + 1)) --seed 7
  "$admin" publish --game "$data/many" --out "$data/release-many" --key "$work/keys/manifest.key" --version 1 \
    --no-compress >/dev/null
  echo "$many_stamp" >"$data/many-stamp"
fi
delta_stamp="delta=$DELTA_MB v3"
if want delta && [[ ! -f $data/delta-stamp || $(cat "$data/delta-stamp") != "$delta_stamp" ]]; then
  echo "== generating the delta update's two releases (4 packages, $DELTA_MB MiB)"
  rm -rf "$data/delta" "$data/delta-v1" "$data/delta-v2" "$data/delta-v2-whole"
  mkdir -p "$data/delta/v1/packages"
  for i in 1 2 3 4; do
    if ((i == 4)); then  # one package compresses well, as scripts and tables do
      head -c $((DELTA_MB * 262144)) < <(yes 'quest table row of the harbour district, reward 40 silver') \
        >"$data/delta/v1/packages/tables-$i.pak"
    else
      openssl rand -out "$data/delta/v1/packages/assets-$i.pak" $((DELTA_MB * 262144))
    fi
  done
  printf 'engine 1\n' >"$data/delta/v1/engine.cfg"
  cp -a "$data/delta/v1" "$data/delta/v2"
  seed=1
  for f in "$data/delta/v2/packages/"*.pak; do
    "$edit_file" "$f" --permille 10 --places 4 --seed $seed
    seed=$((seed + 1))
  done
  printf 'engine 2\n' >"$data/delta/v2/engine.cfg"
  cp -a "$data/delta/v1" "$data/delta/v2s"
  seed=11
  for f in "$data/delta/v2s/packages/"*.pak; do
    "$edit_file" "$f" --permille 5 --places 256 --seed $seed
    seed=$((seed + 1))
  done
  printf 'engine 2\n' >"$data/delta/v2s/engine.cfg"
  "$admin" publish --game "$data/delta/v1" --out "$data/delta-v1" --key "$work/keys/manifest.key" --version 1 >/dev/null
  "$admin" publish --game "$data/delta/v2" --out "$data/delta-v2" --key "$work/keys/manifest.key" --version 2 >/dev/null
  "$admin" publish --game "$data/delta/v2s" --out "$data/delta-v2s" --key "$work/keys/manifest.key" --version 2 >/dev/null
  "$admin" publish --game "$data/delta/v2" --out "$data/delta-v2-whole" --key "$work/keys/manifest.key" --version 2 \
    --no-chunks >/dev/null
  for v in v2 v2s; do
    mkdir -p "$data/zck-$v" "$data/casync-$v"
    for f in "$data/delta/$v/packages/"*.pak; do
      n=$(basename "$f")
      # zsync's control files beside the files, as its documentation shows.
      (cd "$data/delta-$v/game/packages" && zsyncmake -u "$n" -o "$n.zsync" "$n" >/dev/null)
      # zchunk files and casync blob indexes (one chunk store per release).
      zck -o "$data/zck-$v/$n.zck" "$f" >/dev/null
      casync make --store="$data/casync-$v/store" "$data/casync-$v/$n.caibx" "$f" >/dev/null
    done
  done
  mkdir -p "$data/zck-v1"
  for f in "$data/delta/v1/packages/"*.pak; do zck -o "$data/zck-v1/$(basename "$f").zck" "$f" >/dev/null; done
  echo "$delta_stamp" >"$data/delta-stamp"
fi
pub=$(cat "$work/pub")
game_bytes=0 game_files=0
if want download || want full; then
  game_bytes=$(find "$data/game" -type f -printf '%s\n' | awk '{s+=$1} END{print s}')
  game_files=$(find "$data/game" -type f | wc -l)
fi

source "$root/scripts/lib/nginx-serve.sh"
NGINX_ACCESS_LOG=1 nginx_serve "$data" "$work/nginx"
base=$NGINX_URL
access=$work/nginx/logs/access.log
wire_bytes() { awk '{ s += $10 } END { print s + 0 }' "$access"; }
export APPDATA="$work/appdata" LOCALAPPDATA="$work/localappdata"

# --- helpers ------------------------------------------------------------------
now() { date +%s.%N; }
# best_of CMD...: runs the command REPEAT times (a fresh start each time via
# $PREP when set), prints the best wall time in seconds.
best_of() {
  local best="" i t0 t1 d
  for ((i = 0; i < REPEAT; i++)); do
    [[ -n ${PREP:-} ]] && eval "$PREP"
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "bench: command failed: $*" >&2; "$@" | tail -5 >&2; exit 1; }
    t1=$(now)
    d=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (($(echo "$d < $best" | bc -l))); then best=$d; fi
  done
  printf '%.3f' "$best"
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
ratio3() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }
mbps() { printf '%.0f' "$(echo "$game_bytes / 1048576 / $1" | bc -l)"; }
command -v bc >/dev/null || { apt-get install -y -qq bc >/dev/null; }

# URL list of the release for curl and aria2 (blanks are the only characters
# of the generated names that need encoding).
if want download; then
(cd "$data/game" && find . -type f -printf '%P\n') >"$work/files.txt"
: >"$work/curl.cfg"
: >"$work/aria2.txt"
while IFS= read -r f; do
  enc=${f// /%20}
  printf 'url = "%s/release-plain/game/%s"\noutput = "%s"\n' "$base" "$enc" "$work/dl-curl/$f" >>"$work/curl.cfg"
done <"$work/files.txt"
sums=$(cd "$data/game" && find . -type f -print0 | xargs -0 openssl dgst -sha256 -r)
while IFS= read -r line; do
  h=${line%% *}
  f=${line#* \*./}
  enc=${f// /%20}
  printf '%s/release-plain/game/%s\n  out=%s\n  checksum=sha-256=%s\n' "$base" "$enc" "$f" "$h" >>"$work/aria2.txt"
done <<<"$sums"
fi

hash_all() { (cd "$1" && find . -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null); }
curl_fetch() { curl -sS -Z --parallel-max 4 --create-dirs -K "$work/curl.cfg" && hash_all "$work/dl-curl"; }
aria_fetch() {
  aria2c -q -j4 --dir="$work/dl-aria" --input-file="$work/aria2.txt" --allow-overwrite=true \
    --auto-file-renaming=false --check-integrity=true --file-allocation=none
}
sync_to() { "$admin" sync --source "$1" --dir "$2" --key "$pub" "${@:3}"; }

echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "game: $game_files files, $((game_bytes / 1048576)) MiB; $MANY small files for the quick check"

# --- 1. fresh download, uncompressed release ----------------------------------
if want download; then
PREP='rm -rf "$work/dl-sync" "$work/appdata" "$work/localappdata"'
t_sync=$(best_of sync_to "$base/release-plain" "$work/dl-sync" --parallel 4)
PREP='rm -rf "$work/dl-curl"'
t_curl=$(best_of curl_fetch)
PREP='rm -rf "$work/dl-aria"'
t_aria=$(best_of aria_fetch)
diff -rq -x .launcher_update.lock "$data/game" "$work/dl-sync" >/dev/null || { echo "bench: sync result differs" >&2; exit 1; }

# Peak memory of a fresh sync.
rm -rf "$work/dl-mem" "$work/appdata" "$work/localappdata"
/usr/bin/time -v -o "$work/time-v.txt" "$admin" sync --source "$base/release-plain" --dir "$work/dl-mem" \
  --key "$pub" --parallel 4 >/dev/null
rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-v.txt")
rm -rf "$work/dl-mem"

# --- 2. compressed release ----------------------------------------------------
PREP='rm -rf "$work/dl-zst" "$work/appdata" "$work/localappdata"'
t_zst=$(best_of sync_to "$base/release-zst" "$work/dl-zst" --parallel 4)
diff -rq -x .launcher_update.lock "$data/game" "$work/dl-zst" >/dev/null || { echo "bench: compressed sync result differs" >&2; exit 1; }
rm -rf "$work/dl-zst"
# What a fresh sync of each release transfers: the .zst copy where there is
# one, the plain file otherwise.
plain_bytes=$game_bytes
zst_bytes=$(cd "$data/release-zst/game" && find . -type f ! -name '*.zst' ! -name 'manifest.*' -printf '%P\n' |
  while IFS= read -r f; do if [[ -f "$f.zst" ]]; then stat -c %s "$f.zst"; else stat -c %s "$f"; fi; done |
  awk '{s+=$1} END{print s}')
fi

# --- 3. full check against one openssl pass -----------------------------------
if want full; then
PREP=""
if ! diff -rq -x .launcher_update.lock "$data/game" "$work/dl-sync" >/dev/null 2>&1; then
  rm -rf "$work/dl-sync" "$work/appdata" "$work/localappdata"
  sync_to "$base/release-plain" "$work/dl-sync" --parallel 4 >/dev/null
fi
t_full=$(best_of sync_to "$base/release-plain" "$work/dl-sync" --full)
t_dgst=$(best_of hash_all "$work/dl-sync")
fi

# --- 4. quick check with a warm cache, many files, local source ---------------
if want quick; then
rm -rf "$work/dl-many"
sync_to "$data/release-many" "$work/dl-many" >/dev/null
sync_to "$data/release-many" "$work/dl-many" >/dev/null  # warms the cache
t_quick=$(REPEAT=$((REPEAT > 5 ? REPEAT : 5)) best_of sync_to "$data/release-many" "$work/dl-many")
t_find=$(REPEAT=$((REPEAT > 5 ? REPEAT : 5)) best_of find "$work/dl-many" -type f -printf '%s %T@\n')
strace -f -qq -e trace=openat -o "$work/strace.txt" "$admin" sync --source "$data/release-many" \
  --dir "$work/dl-many" --key "$pub" >/dev/null
# The folder's update lock is the one file a run opens there (read-write, to
# keep a second updater out); it is no game file and is counted apart.
content_opens=$(grep -F "\"$work/dl-many/" "$work/strace.txt" | grep -v O_DIRECTORY | grep -vcF '/.launcher_update.lock"' || true)
lock_opens=$(grep -F "\"$work/dl-many/.launcher_update.lock\"" "$work/strace.txt" | grep -c . || true)
fi


# --- 5. delta update of large packages against the whole-file update ---------
if want delta; then
dv1=$work/delta-client-v1
if [[ ! -d $dv1 ]] || ! diff -rq -x .launcher_update.lock "$data/delta/v1" "$dv1" >/dev/null 2>&1; then
  rm -rf "$dv1"
  APPDATA="$work/appdata-d" LOCALAPPDATA="$work/appdata-d" sync_to "$base/delta-v1" "$dv1" >/dev/null
fi
delta_bytes_total=$(find "$data/delta/v2" -type f -printf '%s\n' | awk '{s+=$1} END{print s}')
# Each run starts from a copy of the v1 folder. The usual update: the player's
# last start checked v1, so the verification cache holds v1's records (a
# check of the v1 folder makes them once); each run gets a copy of that cache.
fresh_v1() { rm -rf "$work/dl-delta" "$work/appdata" "$work/localappdata"; cp -a "$dv1" "$work/dl-delta"; sync; }
rm -rf "$work/appdata-v1" "$work/localappdata-v1"
APPDATA="$work/appdata-v1" LOCALAPPDATA="$work/localappdata-v1" sync_to "$base/delta-v1" "$dv1" >/dev/null
warm_v1() {
  fresh_v1
  local d
  for d in appdata localappdata; do
    if [[ -d $work/$d-v1 ]]; then cp -a "$work/$d-v1" "$work/$d"; fi
  done
}
PREP=warm_v1
t_whole=$(best_of sync_to "$base/delta-v2-whole" "$work/dl-delta" --parallel 4)
warm_v1; : >"$access"
sync_to "$base/delta-v2-whole" "$work/dl-delta" --parallel 4 >/dev/null
b_whole=$(wire_bytes)
t_delta=$(best_of sync_to "$base/delta-v2" "$work/dl-delta" --parallel 4)
diff -rq -x .launcher_update.lock "$data/delta/v2" "$work/dl-delta" >/dev/null || { echo "bench: delta sync result differs" >&2; exit 1; }
warm_v1; : >"$access"
/usr/bin/time -v -o "$work/time-delta.txt" "$admin" sync --source "$base/delta-v2" --dir "$work/dl-delta" \
  --key "$pub" --parallel 4 >"$work/delta-sync.log"
b_delta=$(wire_bytes)
rss_delta_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-delta.txt")
diff -rq -x .launcher_update.lock "$data/delta/v2" "$work/dl-delta" >/dev/null || { echo "bench: delta sync result differs" >&2; exit 1; }
grep -q 'Дельта-обновление packages/' "$work/delta-sync.log" || { echo "bench: no delta update made" >&2; exit 1; }
# With an empty verification cache (a new installation of the launcher
# beside an old game folder): every file of the right size is hashed first.
PREP=fresh_v1
t_whole_cold=$(best_of sync_to "$base/delta-v2-whole" "$work/dl-delta" --parallel 4)
t_delta_cold=$(best_of sync_to "$base/delta-v2" "$work/dl-delta" --parallel 4)
diff -rq -x .launcher_update.lock "$data/delta/v2" "$work/dl-delta" >/dev/null || { echo "bench: delta sync (empty cache) result differs" >&2; exit 1; }
# The delta tools over one v2 release (v2 or v2s), each file from its v1
# copy: sets b_<tool>_<v> (bytes on the wire, index included) and t_<tool>_<v>.
zsync_all() {
  local f n
  for f in "$dv1/packages/"*.pak; do
    n=$(basename "$f")
    (cd "$work/dl-zsync" && zsync -q -i "$f" -o "$n" "$base/delta-$1/game/packages/$n.zsync" >/dev/null)
  done
}
casync_all() {
  local f n
  for f in "$dv1/packages/"*.pak; do
    n=$(basename "$f")
    casync extract --store="$base/casync-$1/store" --seed="$f" "$base/casync-$1/$n.caibx" "$work/dl-casync/$n" >/dev/null
  done
}
peer_tools() {
  local v=$1 f n t b
  PREP='rm -rf "$work/dl-zsync"; mkdir -p "$work/dl-zsync"'
  t=$(best_of zsync_all "$v")
  eval "$PREP"; : >"$access"
  /usr/bin/time -v -o "$work/time-zsync.txt" bash -c "$(declare -f zsync_all); work='$work' dv1='$dv1' base='$base' zsync_all $v"
  printf -v "t_zsync_$v" %s "$t"
  printf -v "b_zsync_$v" %s "$(wire_bytes)"
  rss_zsync_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-zsync.txt")
  for f in "$data/delta/$v/packages/"*.pak; do
    cmp -s "$f" "$work/dl-zsync/$(basename "$f")" || { echo "bench: zsync result differs" >&2; exit 1; }
  done
  PREP='rm -rf "$work/dl-casync"; mkdir -p "$work/dl-casync"'
  t=$(best_of casync_all "$v")
  eval "$PREP"; : >"$access"
  casync_all "$v"
  printf -v "t_casync_$v" %s "$t"
  printf -v "b_casync_$v" %s "$(wire_bytes)"
  for f in "$data/delta/$v/packages/"*.pak; do
    cmp -s "$f" "$work/dl-casync/$(basename "$f")" || { echo "bench: casync result differs" >&2; exit 1; }
  done
  # zchunk: what its client fetches (the header and the missing chunks), as
  # zck_delta_size computes it from the two files.
  b=0
  for f in "$data/delta/$v/packages/"*.pak; do
    n=$(basename "$f")
    b=$((b + $(zck_delta_size "$data/zck-v1/$n.zck" "$data/zck-$v/$n.zck" | awk '/^Would download/ {print $3}')))
  done
  printf -v "b_zck_$v" %s "$b"
  # This launcher, v1's records cached.
  PREP=warm_v1
  t=$(best_of sync_to "$base/delta-$v" "$work/dl-delta" --parallel 4)
  warm_v1; : >"$access"
  sync_to "$base/delta-$v" "$work/dl-delta" --parallel 4 >/dev/null
  printf -v "b_delta_$v" %s "$(wire_bytes)"
  printf -v "t_delta_$v" %s "$t"
  diff -rq -x .launcher_update.lock "$data/delta/$v" "$work/dl-delta" >/dev/null || { echo "bench: delta sync ($v) result differs" >&2; exit 1; }
}
peer_tools v2
peer_tools v2s
t_zsync=$t_zsync_v2 b_zsync=$b_zsync_v2
# rsync's delta algorithm between two local folders (sender and receiver
# talk through a pipe; the bytes are what the sender sent).
PREP='rm -rf "$work/dl-rsync"; cp -a "$dv1" "$work/dl-rsync"; sync'
t_rsync=$(best_of rsync -a --no-whole-file "$data/delta/v2/" "$work/dl-rsync/")
eval "$PREP"
b_rsync=$(rsync -a --no-whole-file --stats "$data/delta/v2/" "$work/dl-rsync/" |
  awk -F': ' '/^Total bytes sent/ {gsub(",", "", $2); print $2 + 0}')
diff -rq -x .launcher_update.lock "$data/delta/v2" "$work/dl-rsync" >/dev/null || { echo "bench: rsync result differs" >&2; exit 1; }
# The same two updates over a link of about 100 Mbit/s per connection (nginx's
# limit_rate), where the wire rather than the disk sets the pace.
nginx_stop
NGINX_HTTP_EXTRA="limit_rate 12500k;" nginx_serve "$data" "$work/nginx-slow"
PREP=warm_v1
t_whole_slow=$(best_of sync_to "$NGINX_URL/delta-v2-whole" "$work/dl-delta" --parallel 4)
t_delta_slow=$(best_of sync_to "$NGINX_URL/delta-v2" "$work/dl-delta" --parallel 4)
diff -rq -x .launcher_update.lock "$data/delta/v2" "$work/dl-delta" >/dev/null || { echo "bench: slow delta sync result differs" >&2; exit 1; }
fi

echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
if want download; then cat <<EOF
Fresh download of an uncompressed release ($((game_bytes / 1048576)) MiB, $game_files files)
  sync --parallel 4                 ${t_sync} s  ($(mbps "$t_sync") MiB/s)
  curl -Z --parallel-max 4 + openssl dgst   ${t_curl} s   ratio sync/curl  $(ratio "$t_sync" "$t_curl")   (target <= 1.2)
  aria2c -j4 with SHA-256 checks    ${t_aria} s   ratio sync/aria2 $(ratio "$t_sync" "$t_aria")   (target <= 0.25)
  peak memory of sync               $((rss_kb / 1024)) MiB   (target <= 64)
Compressed release ($((zst_bytes / 1048576)) MiB to transfer instead of $((plain_bytes / 1048576)) MiB)
  sync --parallel 4                 ${t_zst} s  ($(mbps "$t_zst") MiB/s of game data; uncompressed $(mbps "$t_sync") MiB/s)
EOF
fi
if want full; then cat <<EOF
Full check of an intact folder
  sync --full                       ${t_full} s
  openssl dgst -sha256 (one pass)   ${t_dgst} s   ratio $(ratio "$t_full" "$t_dgst")   (target <= 1.1)
EOF
fi
if want quick; then cat <<EOF
Quick check, warm cache, $MANY files, local source
  sync                              ${t_quick} s
  find -printf '%s %T@'             ${t_find} s   ratio $(ratio "$t_quick" "$t_find")   (target <= 2)
  game files opened for reading     ${content_opens}   (target 0; the update lock apart: opened ${lock_opens}x)
EOF
fi
if want delta; then cat <<EOF
Delta update v1 -> v2, 4 packages, $((delta_bytes_total / 1048576)) MiB, about 1% of each changed in 4 places
  (v1's records in the verification cache, as after the player's last start)
  whole-file update (sync)          ${t_whole} s   $((b_whole / 1024)) KiB on the wire
  delta update (sync)               ${t_delta} s   $((b_delta / 1024)) KiB on the wire   bytes $(ratio3 "$b_delta" "$b_whole")x (target <= 0.05)   time $(ratio "$t_delta" "$t_whole")x (target <= 0.5)
  empty verification cache: whole-file ${t_whole_cold} s, delta ${t_delta_cold} s   time $(ratio "$t_delta_cold" "$t_whole_cold")x
  zsync (one file after the other)  ${t_zsync} s   $((b_zsync / 1024)) KiB on the wire   delta/zsync: bytes $(ratio3 "$b_delta" "$b_zsync")x  time $(ratio "$t_delta" "$t_zsync")x
EOF
for v in v2 v2s; do
  bd=b_delta_$v td=t_delta_$v bz=b_zsync_$v tz=t_zsync_$v bk=b_zck_$v bc=b_casync_$v tc=t_casync_$v
  best=${!bz}
  ((${!bk} < best)) && best=${!bk}
  ((${!bc} < best)) && best=${!bc}
  if [[ $v == v2 ]]; then what="v1 -> v2 (4 places a package)"; else what="v1 -> v2s (256 small places a package, 0.5% in all)"; fi
  cat <<EOF
Against the other delta tools, $what, index bytes included
  sync (delta, v1's records cached) ${!td} s   $((${!bd} / 1024)) KiB
  zsync                             ${!tz} s   $((${!bz} / 1024)) KiB   sync/zsync: bytes $(ratio3 "${!bd}" "${!bz}")x  time $(ratio "${!td}" "${!tz}")x
  zchunk (zck_delta_size)           -         $((${!bk} / 1024)) KiB   sync/zchunk: bytes $(ratio3 "${!bd}" "${!bk}")x
  casync (v1 copy as seed, store over HTTP) ${!tc} s   $((${!bc} / 1024)) KiB   sync/casync: bytes $(ratio3 "${!bd}" "${!bc}")x  time $(ratio "${!td}" "${!tc}")x
  against the best of zsync, zchunk and casync: bytes $(ratio3 "${!bd}" "$best")x (target <= 1)
EOF
done
cat <<EOF
  rsync --no-whole-file (local)     ${t_rsync} s   $((b_rsync / 1024)) KiB sent          delta/rsync: bytes $(ratio3 "$b_delta" "$b_rsync")x  time $(ratio "$t_delta" "$t_rsync")x
  100 Mbit/s per connection: whole-file ${t_whole_slow} s, delta ${t_delta_slow} s   time $(ratio "$t_delta_slow" "$t_whole_slow")x
  peak memory: delta sync $((rss_delta_kb / 1024)) MiB, zsync $((rss_zsync_kb / 1024)) MiB
EOF
fi
