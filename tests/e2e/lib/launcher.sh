# Helpers of the window tests: a launcher built with a bundle made at run
# time, a working folder, the per-user folders in a temporary place, and the
# launcher process. Source after release.sh; T must name the test's folder.

LAUNCHER_PID=""
LAUNCHER_STATUS=""

# The per-user folders (settings, window state, desktop) inside $T.
launcher_env() {
  export HOME="$T/home" APPDATA="$T/appdata" LOCALAPPDATA="$T/local"
  export XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share"
  mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME"
}

# add_site_content RELEASE: the news and changelog documents beside the
# release, and the game-server list at SITE/<lang>/api/home-hero-servers.
add_site_content() {
  local rel=$1 content="$LAUNCHER_SOURCE_DIR/scripts/demo-content" lang
  [[ -d $content ]] || return 0
  mkdir -p "$rel/updater"
  cp "$content/news.json" "$content/changelog.json" "$rel/updater/"
  for lang in el en es pt ru uk; do
    mkdir -p "$rel/site/$lang/api"
    cp "$content/servers.json" "$rel/site/$lang/api/home-hero-servers"
  done
}

# build_launcher_for URL KEY NAME WIDTH HEIGHT: the launcher program with a
# bundle for that release, copied to $T/app/realm-launcher; prints its path.
build_launcher_for() {
  local url=$1 key=$2 name=$3 w=$4 h=$5 bundle="$LAUNCHER_BINARY_DIR/custom/bundle.toml"
  mkdir -p "$LAUNCHER_BINARY_DIR/custom" "$T/app"
  (
    flock 9
    cat >"$bundle" <<TOML
updater_version = "1.0.18"
project_name = "$name"
site_url = "$url/site"
home_hero_servers_url = ""
update_server_url = "$url"
mirrors = []
manifest_public_key = "$key"
news_feed_url = ""
changelog_feed_url = ""
window_width = $w
window_height = $h

[links]
account = "https://realm.example/account"
register = "https://realm.example/register"
forum = "https://forum.realm.example"
support = "https://realm.example/support"
TOML
    cmake --build "$LAUNCHER_BINARY_DIR" --target launcher-custom >"$T/build-custom.log" 2>&1 ||
      { tail -20 "$T/build-custom.log" >&2; exit 1; }
    cp "$LAUNCHER_BINARY_DIR/launcher-custom" "$T/app/realm-launcher"
  ) 9>"$LAUNCHER_BINARY_DIR/custom/.lock" || fail "building the launcher"
  echo "$T/app/realm-launcher"
}

# make_workdir DIR GAME_DIR [GAME_EXE]: a working folder with a config.toml
# (the game client GAME_EXE, by default bin/client.sh); prints it.
make_workdir() {
  local w="$1/work"
  mkdir -p "$w"
  cat >"$w/config.toml" <<TOML
[updater]
version = "1.0.0"

[server]
update_server_url = ""
mirrors = []

[game]
game_path = "$2"
check_on_start = false
auto_start_game = false
game_exe = "${3:-bin/client.sh}"

[network]
proxy = ""
connect_timeout_sec = 10
read_timeout_sec = 30
max_parallel_downloads = 4
dns_override = ""
TOML
  echo "$w"
}

# launcher_start EXE WORKDIR LOG [ARGS...]
launcher_start() {
  local exe=$1 work=$2 log=$3
  shift 3
  launcher_env
  (cd "$work" && exec "$exe" "$@") >"$log" 2>&1 </dev/null &
  LAUNCHER_PID=$!
}

# launcher_open EXE WORKDIR LOG NAME: starts the launcher, waits for its window
# titled NAME and for the page; sets wid, wx and wy (the window and its corner).
launcher_open() {
  launcher_start "$1" "$2" "$3"
  wid=$(x_window "$4" 30) || fail "no window"
  read -r wx wy _ _ < <(x_geometry "$wid")
  wait_for_line "$3" 'Страница загружена' 30 || fail "the page did not load: $(tail -5 "$3")"
  sleep 1
}

# launcher_wait_exit SECONDS: sets LAUNCHER_STATUS; false when still running.
launcher_wait_exit() {
  wait_exit "$LAUNCHER_PID" "$1" || return 1
  LAUNCHER_STATUS=$EXIT_STATUS
  LAUNCHER_PID=""
}

# launcher_close WID: Alt+F4 on the launcher's window, then waits for the
# process to end. On a loaded machine a key press can reach the window before
# the window manager has given it the focus, so the press is repeated (at most
# three times, 5 s apart) while the window is still there.
launcher_close() {
  local try
  for try in 1 2 3; do
    xdotool windowactivate --sync "$1" key alt+F4 2>/dev/null || true
    launcher_wait_exit 5 && return 0
  done
  return 1
}

launcher_stop() {
  [[ -n $LAUNCHER_PID ]] || return 0
  kill "$LAUNCHER_PID" 2>/dev/null || true
  wait "$LAUNCHER_PID" 2>/dev/null || true
  LAUNCHER_PID=""
}

# wait_for_line FILE TEXT SECONDS
wait_for_line() {
  local i
  for i in $(seq 1 $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# record_opened FILE: makes a default handler for http(s) addresses, folders
# and files that appends what the launcher asks it to open to FILE. Call after
# launcher_env.
record_opened() {
  local out=$1 m
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '#!/bin/sh\necho "$1" >>"%s"\n' "$out" >"$T/recorder.sh"
  chmod +x "$T/recorder.sh"
  cat >"$XDG_DATA_HOME/applications/recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$T/recorder.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/file;text/plain;inode/directory;
DESKTOP
  {
    echo "[Default Applications]"
    for m in x-scheme-handler/http x-scheme-handler/https x-scheme-handler/file text/plain inode/directory; do
      echo "$m=recorder.desktop"
    done
  } >"$XDG_CONFIG_HOME/mimeapps.list"
}

# preview_setup WORK NAME WIDTH HEIGHT PAGE: a preview file for a window named
# NAME of that size, and PAGE (HTML text) as the page the preview shows;
# prints the preview file's path.
preview_setup() {
  local work=$1
  mkdir -p "$work/frontend/user"
  printf '%s' "$5" >"$work/frontend/user/user-index.html"
  printf 'project_name = "%s"\nwindow_width = %s\nwindow_height = %s\n' "$2" "$3" "$4" >"$T/preview.toml"
  echo "$T/preview.toml"
}

# count_lines FILE TEXT: how many lines of FILE are exactly TEXT (0 without the file).
count_lines() { grep -cxF -- "$2" "$1" 2>/dev/null || true; }
