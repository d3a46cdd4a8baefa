# What every test of the real launcher window sources: the folders of the
# sources and the build (from ctest's environment, else beside this folder),
# releases, nginx on loopback, the X session and the launcher's helpers.
# The test sets `here` to its own folder first.
: "${LAUNCHER_SOURCE_DIR:=$(cd "$here/../.." && pwd)}"
: "${LAUNCHER_BINARY_DIR:=$LAUNCHER_SOURCE_DIR/build}"
source "$here/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"
source "$here/lib/xsession.sh"
source "$here/lib/launcher.sh"

# session_begin: the test's temporary folder $T and its screenshot folder
# $shots (WINDOW_TEST_SHOTS names a folder that outlives the test). On exit the
# commands given to session_on_exit run first, in their order (the test's own
# servers, files to keep), then the launcher, the X session and nginx are
# stopped and $T is removed.
SESSION_ON_EXIT=()
session_begin() {
  T=$(mktemp -d)
  shots=${WINDOW_TEST_SHOTS:-$T/shots}
  mkdir -p "$shots"
  trap session_end EXIT
}
session_on_exit() { SESSION_ON_EXIT+=("$1"); }
session_end() {
  local c
  for c in "${SESSION_ON_EXIT[@]}"; do eval "$c" || true; done
  launcher_stop
  x_stop
  nginx_stop
  rm -rf "$T"
}

# game_with_client: make_game's game in $T/game, its client bin/client.sh
# read from standard input.
game_with_client() {
  make_game "$T/game"
  mkdir -p "$T/game/bin"
  cat >"$T/game/bin/client.sh"
}

# game_with_marking_client: the game, its client writing "started in DIR"
# (its working folder) to $T/played.txt.
game_with_marking_client() {
  printf '#!/bin/sh\necho "started in $PWD" >"%s/played.txt"\n' "$T" | game_with_client
}

# game_with_held_client: the game, its client adding a line "start" to
# $T/starts.txt and its arguments, one "[ARG]" a line, to $T/args.txt at
# each start, then running until $T/release-client appears, which it removes
# as it ends. On exit every client still running is ended by its process id
# (kept in $T/client-pids): one released just before the folder is removed
# would never see the file.
game_with_held_client() {
  game_with_client <<SH
#!/bin/sh
echo \$\$ >>"$T/client-pids"
echo start >>"$T/starts.txt"
for a in "\$@"; do printf '[%s]\n' "\$a"; done >"$T/args.txt"
while [ ! -e "$T/release-client" ]; do sleep 0.1; done
rm -f "$T/release-client"
SH
  session_on_exit 'xargs -r kill <"$T/client-pids" 2>/dev/null'
}

# plain_launcher: the launcher as built, for preview mode (sets launcher), and
# a working folder for the game folder $T/client (sets work).
plain_launcher() {
  launcher="$LAUNCHER_BINARY_DIR/launcher"
  work=$(make_workdir "$T" "$T/client")
}

# serve_release [PUBLISH_OPTIONS...]: publishes $T/game into $T/release (keys
# in $T/keys; sets pub to the public key) and serves it with nginx (NGINX_*
# from the caller's environment; sets NGINX_URL).
serve_release() {
  pub=$(publish_release "$T/game" "$T/release" "$T/keys" "$@")
  nginx_serve "$T/release" "$T/nginx"
}

# window_launcher NAME WIDTH HEIGHT: the launcher built for the served release
# with a window of that name and size (sets launcher), and a working folder
# for the game folder $T/client (sets work).
window_launcher() {
  launcher=$(build_launcher_for "$NGINX_URL" "$pub" "$1" "$2" "$3")
  work=$(make_workdir "$T" "$T/client")
}

# launcher_settings [LINE...]: the launcher's saved settings, English with four
# parallel downloads and the cache in the per-user folder, a LINE ("key = value")
# adding a setting or replacing the one of its key; prints the file's path.
launcher_settings() {
  local file="$T/appdata/OrvaneLauncher/launcher_settings.toml" line
  local -A given=()
  for line in "$@"; do given[${line%% =*}]=1; done
  mkdir -p "${file%/*}"
  {
    for line in 'max_parallel_downloads = 4' 'cache_in_appdata = true' 'language = "en"'; do
      [[ -n ${given[${line%% =*}]:-} ]] || printf '%s\n' "$line"
    done
    printf '%s\n' "$@"
  } >"$file"
  echo "$file"
}
