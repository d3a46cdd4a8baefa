#!/usr/bin/env bash
# The launcher window ends on SIGTERM and on SIGINT within 10 s, whatever the
# update run is doing: right after the window appears, while the check (started
# with the update button) hashes a large file, and while a slow mirror sends a
# file. Hostile state files
# (a FIFO as the release-number file, a link to /dev/zero as a resume record)
# neither hang the run nor keep the process from ending.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin

mkdir -p "$T/game/packs"
printf 'x' >"$T/game/one.txt"
head -c 4194304 /dev/urandom >"$T/game/packs/slow.bin"
# 2 GiB of zeros without a byte on disk: the check hashes it for a while.
truncate -s 2G "$T/game/packs/huge.bin"
# A slow mirror: 128 KiB/s per file.
NGINX_ACCESS_LOG=1 NGINX_HTTP_EXTRA="limit_rate 131072;" serve_release --no-chunks --sequence 3
launcher=$(build_launcher_for "$NGINX_URL" "$pub" "Signal Realm" 1000 700)
x_start 1600x1000
read -r ux uy <<<"$(node "$here/lib/page-boxes.mjs" 1000 700 '#update-game-btn')"

# fresh_client: a client folder where huge.bin must be hashed (no cache yet)
# and slow.bin is missing; hostile per-user state.
fresh_client() {
  rm -rf "$T/client" "$T/appdata" "$T/local"
  mkdir -p "$T/client/packs" "$T/local/OrvaneLauncher"
  truncate -s 2G "$T/client/packs/huge.bin"
  mkfifo "$T/local/OrvaneLauncher/release_sequences.json"
  printf 'partial' >"$T/client/packs/slow.bin.download"
  ln -s /dev/zero "$T/client/packs/slow.bin.download.resume"
}

for sig in TERM INT; do
  for phase in start check download; do
    fresh_client
    work=$(make_workdir "$T" "$T/client")
    launcher_start "$launcher" "$work" "$T/run-$phase-$sig.log"
    wid=$(x_window "Signal Realm" 30) || fail "no window ($phase, SIG$sig)"
    read -r wx wy _ _ < <(x_geometry "$wid")
    [[ $phase == start ]] || xdotool mousemove $((wx + ux)) $((wy + uy)) click 1
    case $phase in
      start) ;;
      check)
        # The check reads huge.bin (2 GiB) once the manifest is in.
        wait_for_line "$T/nginx/logs/access.log" "GET /game/manifest.sig " 20 || fail "no update run (SIG$sig)"
        sleep 0.3
        ;;
      download)
        # The check is over once slow.bin's transfer has begun.
        for _ in $(seq 1 600); do
          [[ $(stat -c %s "$T/client/packs/slow.bin.download" 2>/dev/null || echo 0) -gt 200000 ]] && break
          sleep 0.1
        done
        [[ $(stat -c %s "$T/client/packs/slow.bin.download" 2>/dev/null || echo 0) -gt 200000 ]] ||
          fail "the download never began (SIG$sig): $(tail -5 "$T/run-$phase-$sig.log")"
        ;;
    esac
    kill -s "$sig" "$LAUNCHER_PID"
    launcher_wait_exit 10 || fail "still running 10 s after SIG$sig ($phase)"
    echo "ok: SIG$sig during $phase ended the launcher (status $LAUNCHER_STATUS)"
  done
done
# The release number was remembered in a regular file of the launcher's own.
[[ -f "$T/local/OrvaneLauncher/release_sequences.json" && ! -p "$T/local/OrvaneLauncher/release_sequences.json" ]] ||
  fail "release_sequences.json is still a FIFO"
echo "window signals: ok"
