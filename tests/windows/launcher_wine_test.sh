#!/usr/bin/env bash
# launcher.exe under Wine + Xvfb, its web view played by the WebView2 test
# double (tests/windows/webview2_double): the window stays hidden until the
# page has loaded and booted, then shows at the bundle's size, centred or at
# its saved position (the 80-pixel rule); the boot data; patches on the tick;
# "start_check" syncs a game folder from nginx on loopback and the page hears
# of it; "start_game" starts the game client; navigation away, frames, new
# windows, downloads and messages from another document are refused; the
# page's origin serves the page and its fonts with their types and nothing
# else; a second start brings the first window back; Alt+F4 saves the
# position and ends the process with 0; a missing
# runtime, and a runtime whose process keeps failing, end in
# fatal_error.txt with status 0; --preview with a Cyrillic path; the signed
# self-update replaces the running launcher.exe and starts the new build; at
# 120 DPI the window is the bundle's size in logical pixels.
# Needs WINEPREFIX set up (scripts/test-windows.sh does it); runs its own
# wine server on its own X display. With LAUNCHER_TEST_KEEP=1 the temporary
# folder stays (its path is printed at the end): the double's record of every
# start is in ctl.1/log.jsonl, ctl.2/log.jsonl, ... and the last one in ctl/.
set -euo pipefail
: "${LAUNCHER_BINARY_DIR:?}" "${LAUNCHER_SOURCE_DIR:?}" "${LAUNCHER_WINDOWS_BINARY_DIR:?}" "${WINEPREFIX:?}"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/xsession.sh"
source "$LAUNCHER_SOURCE_DIR/tests/e2e/lib/launcher.sh"
WB=$LAUNCHER_WINDOWS_BINARY_DIR
DOUBLE=$WB/webview2-double/WebView2Loader.dll
[[ -f $WB/launcher.exe && -f $DOUBLE ]] || fail "no launcher.exe or WebView2 double in $WB"
command -v jq >/dev/null || fail "jq is missing"

# A GUI program (no console) whose resources carry the per-monitor DPI manifest and the icon.
pe=$(x86_64-w64-mingw32-objdump -p "$WB/launcher.exe")
grep -q 'Subsystem.*(Windows GUI)' <<<"$pe" || fail "launcher.exe is not a GUI program"
rsrc=$(x86_64-w64-mingw32-objdump -s -j .rsrc "$WB/launcher.exe" | cut -c44- | tr -d '\n')
grep -q 'PerMonitorV2' <<<"$rsrc" || fail "launcher.exe has no per-monitor DPI manifest"
grep -q 'PNG' <<<"$rsrc" || fail "launcher.exe carries no icon image"

T=$(mktemp -d)
dpi_keys=('HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts')
set_dpi() {  # DPI, or "" for Wine's default (96)
  local key
  for key in "${dpi_keys[@]}"; do
    if [[ -n $1 ]]; then
      wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    else
      wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
    fi
  done
}
scaled=""
cleanup() {
  launcher_stop
  [[ -n $scaled ]] && set_dpi ""
  wineserver -k 2>/dev/null || true
  nginx_stop
  x_stop
  if [[ -n ${LAUNCHER_TEST_KEEP:-} ]]; then echo "kept $T"; else rm -rf "$T"; fi
}
trap cleanup EXIT

# A Linux path as Wine's Z: drive shows it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# --- Wine on an X display of its own ------------------------------------------------
wineserver -k 2>/dev/null || true
wineserver -w
x_start 1600x1000
wineserver -p
wine explorer.exe </dev/null >/dev/null 2>&1 &
profile="$WINEPREFIX/drive_c/users/$(whoami)"
roaming="$profile/AppData/Roaming/OrvaneLauncher"
localdata="$profile/AppData/Local/OrvaneLauncher"
# The desktop of a new prefix is the Unix home: the launcher's shortcut goes
# to a folder of the prefix instead.
[[ -L $profile/Desktop ]] && rm "$profile/Desktop"
mkdir -p "$profile/Desktop"
rm -rf "$roaming" "$localdata" "$profile/Desktop/"*.lnk

# --- the double's control folder ------------------------------------------------------
ctl=$T/ctl
seq_no=0
ctl_runs=0
reset_ctl() {  # the previous start's record is kept beside it, as ctl.N
  if [[ -d $ctl ]]; then
    ctl_runs=$((ctl_runs + 1))
    mv "$ctl" "$ctl.$ctl_runs"
  fi
  mkdir -p "$ctl/commands"
  : >"$ctl/log.jsonl"
}
send() {
  seq_no=$((seq_no + 1))
  printf '%s' "$1" >"$ctl/c.tmp"
  mv "$ctl/c.tmp" "$ctl/commands/$(printf %06d "$seq_no").json"
}
# records FILTER: the log's records that match the jq filter, one per line.
records() { jq -c "select($1)" "$ctl/log.jsonl" 2>/dev/null || true; }
count() { records "$1" | wc -l; }
# wait_record FILTER SECONDS [N]: waits for the N-th (default 1st) match, prints it.
wait_record() {
  local n=${3:-1} i line
  for i in $(seq 1 $(($2 * 10))); do
    line=$(records "$1" | sed -n "${n}p")
    [[ -n $line ]] && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}
# window_state: the parent window as the double sees it now.
window_state() {
  local n
  n=$(($(count '.event == "Window"') + 1))
  send '{"do":"window"}'
  wait_record '.event == "Window"' 10 "$n" | jq -c .window || fail "no window state"
}
page_message() {  # MESSAGE [SOURCE]
  send "$(jq -cn --arg m "$1" --arg s "${2:-https://launcher.example/}" '{do:"web_message",source:$s,message:$m}')"
}

start_launcher() {  # EXE WORKDIR LOG [ARGS...]
  local exe=$1 work=$2 log=$3
  shift 3
  (cd "$work" && LAUNCHER_WEBVIEW2_DOUBLE="$(winpath "$ctl")" exec timeout 120 wine "$exe" "$@") >"$log" 2>&1 </dev/null &
  LAUNCHER_PID=$!
}
alive() { [[ -n $LAUNCHER_PID ]] && kill -0 "$LAUNCHER_PID" 2>/dev/null; }
alt_f4() { send '{"do":"key","vk":115,"alt":true}'; }

# --- a release whose game client is a Windows program that leaves a mark -----------
make_game "$T/game"
mkdir -p "$T/game/bin" "$T/game/Карты"
cp "$WB/tests/windows_probe_old.exe" "$T/game/bin/client.exe"
printf 'карта\n' >"$T/game/Карты/уровень 1.map"
pub=$(publish_release "$T/game" "$T/release" "$T/keys")
mkdir -p "$T/release/updater"
cp "$LAUNCHER_SOURCE_DIR/scripts/demo-content/news.json" "$T/release/updater/news.json"
nginx_serve "$T/release" "$T/nginx"
trap cleanup EXIT

# launcher-custom.exe with a bundle for this release: build_realm VERSION FILE.
build_realm() {
  mkdir -p "$WB/custom"
  cat >"$WB/custom/bundle.toml" <<TOML
updater_version = "$1"
project_name = "Test Realm"
site_url = ""
home_hero_servers_url = ""
update_server_url = "$NGINX_URL"
mirrors = []
manifest_public_key = "$pub"
news_feed_url = ""
changelog_feed_url = ""
window_width = 1000
window_height = 700

[links]
account = "https://realm.example/account"
TOML
  cmake --build "$WB" --target launcher-custom >"$T/build-custom.log" 2>&1 ||
    { tail -20 "$T/build-custom.log"; fail "building launcher-custom.exe"; }
  cp "$WB/launcher-custom.exe" "$2"
}
mkdir -p "$T/app"
build_realm 1.0.18 "$T/app/realm.exe"
cp "$DOUBLE" "$T/app/WebView2Loader.dll"
# The game folder as a Windows path with forward slashes (a TOML basic string).
work=$(make_workdir "$T" "$(winpath "$T/client" | tr '\\' /)" bin/client.exe)

# The player's settings: a speed limit stretches the update over many ticks.
mkdir -p "$roaming"
printf 'max_parallel_downloads = 4\ncache_in_appdata = true\nlanguage = "en"\ndownload_speed_limit_kib = 2048\n' \
  >"$roaming/launcher_settings.toml"

# --- 1. no window before the page has loaded and booted ----------------------------
reset_ctl
LAUNCHER_WEBVIEW2_DOUBLE_HOLD=1 start_launcher "$T/app/realm.exe" "$work" "$T/run1.log"
wait_record '.event == "NavigationHeld"' 60 >/dev/null || { cat "$T/run1.log"; fail "the page was never requested"; }
w=$(window_state)
[[ $(jq .visible <<<"$w") == false ]] || fail "the window is visible before the page loaded: $w"
sleep 0.5  # ticks pass; events are waiting, but nothing reaches a page that is not there
[[ $(count '.call == "ExecuteScript"') == 0 ]] || fail "scripts ran before the page loaded"
send '{"do":"complete"}'
boot=$(wait_record '.call == "ExecuteScript" and (.script | startswith("window.LauncherUI.boot("))' 30) ||
  fail "no boot script"
[[ $(jq .parent_visible <<<"$boot") == false ]] || fail "the window was shown before the boot"
for _ in $(seq 1 50); do [[ $(window_state | jq .visible) == true ]] && break; sleep 0.1; done
w=$(window_state)
[[ $(jq .visible <<<"$w") == true ]] || fail "the window was not shown after the boot"

# --- 2. the window: frameless popup at the bundle's size, centred, with its icon -----
[[ $(jq -r '"\(.width)x\(.height) \(.client_width)x\(.client_height)"' <<<"$w") == "1000x700 1000x700" ]] ||
  fail "window size: $w"
[[ $(jq -r '"\(.left),\(.top)"' <<<"$w") == "300,150" ]] || fail "not centred on the 1600x1000 screen: $w"
style=$(jq .style <<<"$w")
((style & 0x80000000)) || fail "not a popup window: $w"
((style & 0x00C00000)) && fail "the window has a caption: $w"
[[ $(jq .has_icon <<<"$w") == true ]] || fail "the window has no icon"
[[ $(jq -r .title <<<"$w") == "Test Realm" ]] || fail "title: $w"
bounds=$(wait_record '.call == "Controller.put_Bounds"' 1)
[[ $(jq -r '"\(.left) \(.top) \(.right) \(.bottom)"' <<<"$bounds") == "0 0 1000 700" ]] ||
  fail "the web view does not fill the window: $bounds"
created=$(wait_record '.call == "CreateCoreWebView2EnvironmentWithOptions"' 1)
[[ $(jq -r .user_data_folder <<<"$created") == 'C:\users\'"$(whoami)"'\AppData\Local\OrvaneLauncher\WebView2' ]] ||
  fail "user-data folder: $created"
[[ -d $localdata/WebView2 ]] || fail "the WebView2 folder was not made"

# --- 3. the web view's settings and the bridge ---------------------------------------
for s in AreDevToolsEnabled AreDefaultContextMenusEnabled IsStatusBarEnabled IsZoomControlEnabled \
  AreBrowserAcceleratorKeysEnabled IsSwipeNavigationEnabled IsPinchZoomEnabled AreHostObjectsAllowed; do
  [[ $(records ".call == \"Settings.put_$s\"" | jq -s 'map(.value) | .[-1]') == false ]] || fail "$s is not off"
done
bridge=$(records '.call == "AddScriptToExecuteOnDocumentCreated"' | head -1 | jq -r .script)
grep -q 'window.chrome.webview' <<<"$bridge" && grep -q "'ipc'" <<<"$bridge" || fail "bridge script: $bridge"
nav=$(wait_record '.call == "Navigate"' 1)
scripts_before_nav=$(jq -s 'map(select(.call == "AddScriptToExecuteOnDocumentCreated" or .call == "Navigate")) | .[0].call' "$ctl/log.jsonl")
[[ $scripts_before_nav == '"AddScriptToExecuteOnDocumentCreated"' ]] || fail "the page was loaded before its bridge was added"

# --- 4. boot data as on Linux --------------------------------------------------------
jq -r '.script | ltrimstr("window.LauncherUI.boot(") | rtrimstr(");")' <<<"$boot" >"$T/boot.json"
jq -e --arg url "$NGINX_URL" '
  .projectTitle == "Test Realm" and .versionText == "v1.0.18" and .serverPanel == false and
  .langCode == "en" and (.langCatalog | keys) == ["el","en","es","pt","ru","uk"] and
  .newsFeedUrl == ($url + "/updater/news.json") and (.newsFeedData | type) == "object" and
  .changelogFeedUrl == ($url + "/updater/changelog.json") and .changelogFeedData == null and
  (.logoDataUrl | startswith("data:image/png;base64,")) and (.backgroundDataUrl | startswith("data:image/jpeg;base64,")) and
  .updateMirrors == [{"name":"Primary","url":$url}] and .showMirrorPicker == false and
  .mirrorPreferredUrl == "" and .mirrorActiveUrl == "" and .urls.account == "https://realm.example/account" and
  (.feedSeen | keys) == ["changelog","news"]' "$T/boot.json" >/dev/null || fail "boot data: $(head -c 600 "$T/boot.json")"

# --- 5. the page's origin ------------------------------------------------------------
page=$(wait_record '.event == "WebResourceRequested" and .context == 1' 1)
jq -e '.response.status == 200 and (.response.headers | test("^Content-Type: text/html"; "m")) and
  (.response.headers | test("Content-Security-Policy: .*frame-src .none."))' <<<"$page" >/dev/null ||
  fail "page response: $page"
cmp -s "$ctl/responses/$(jq .response.n <<<"$page").bin" "$WB/frontend/user-index.html" || fail "the page served is not the built page"
font=$(grep -o 'fonts/[a-z0-9._-]*\.woff2' "$WB/frontend/user-index.html" | head -1)
[[ -n $font ]] || fail "the built page names no font files"
resource() {  # URI -> the WebResourceRequested record
  local n
  n=$(($(count '.event == "WebResourceRequested"') + 1))
  send "$(jq -cn --arg u "$1" '{do:"resource",uri:$u,context:"font"}')"
  wait_record '.event == "WebResourceRequested"' 10 "$n"
}
r=$(resource "https://launcher.example/$font")
jq -e '.response.status == 200 and .response.headers == "Content-Type: font/woff2\r\nCache-Control: no-store" and .response.length > 1000' \
  <<<"$r" >/dev/null || fail "font response: $r"
[[ $(head -c 4 "$ctl/responses/$(jq .response.n <<<"$r").bin") == wOF2 ]] || fail "the font is no WOFF2 file"
for path in fonts/missing.woff2 secret.txt ../config.toml "index.html/../../x"; do
  r=$(resource "https://launcher.example/$path")
  [[ $(jq .response.status <<<"$r") == 404 && $(jq .response.length <<<"$r") == 0 ]] || fail "$path was served: $r"
done
r=$(resource "https://elsewhere.example/fonts/$(basename "$font")")
[[ $(jq .filtered <<<"$r") == false ]] || fail "another origin was answered by the launcher: $r"

# --- 6. refused: navigation away, frames, new windows, downloads, foreign messages ----
boots() { count '.call == "ExecuteScript" and (.script | startswith("window.LauncherUI.boot("))'; }
for uri in https://elsewhere.example/ 'file:///C:/windows/win.ini' 'https://launcher.example/other.html'; do
  n=$(($(count '.event == "NavigationStarting"') + 1))
  send "$(jq -cn --arg u "$uri" '{do:"page_navigates",uri:$u}')"
  r=$(wait_record '.event == "NavigationStarting"' 10 "$n")
  [[ $(jq .cancel <<<"$r") == true ]] || fail "navigation to $uri was allowed"
done
send '{"do":"frame_navigates","uri":"https://launcher.example/"}'
r=$(wait_record '.event == "FrameNavigationStarting"' 10)
[[ $(jq .cancel <<<"$r") == true ]] || fail "a frame was allowed: $r"
send '{"do":"new_window","uri":"https://elsewhere.example/"}'
r=$(wait_record '.event == "NewWindowRequested"' 10)
[[ $(jq .opens_window <<<"$r") == false ]] || fail "a new window would open: $r"
send '{"do":"download","uri":"https://elsewhere.example/setup.exe"}'
r=$(wait_record '.event == "DownloadStarting"' 10)
[[ $(jq .cancel <<<"$r") == true ]] || fail "a download was allowed: $r"
page_message '{"cmd":"minimize"}' "https://elsewhere.example/"
page_message '{"cmd":"exit"}' "https://launcher.example/other.html"
sleep 1
alive || fail "a message from another document ended the launcher"
[[ $(window_state | jq .iconic) == false ]] || fail "a message from another document minimised the window"
[[ $(boots) == 1 ]] || fail "a refused navigation booted the page again"

# --- 7. patches on the tick; start_check syncs the game folder -----------------------
patches_from=$(count '.call == "ExecuteScript"')
page_message '{"cmd":"start_check","full_scan":false}'
wait_record '.call == "ExecuteScript" and (.script | contains("\"updateRunning\":false")) and (.script | contains("\"totalProgress\":100"))' 90 >/dev/null ||
  { tail -20 "$T/run1.log"; fail "the page was not told that the update completed"; }
grep -q 'Обновление завершено успешно' "$T/run1.log" || fail "the update did not complete"
same_tree "$T/game" "$T/client"
# Every patch of the run came with a tick: in bursts about 50 ms apart (however many
# patches a tick folds its events into).
jq -s --argjson from "$patches_from" '
  [.[] | select(.call == "ExecuteScript")] | .[$from:] | map(.t) as $t |
  reduce range(1; $t | length) as $i ({bursts: 1, gaps: []};
    if $t[$i] - $t[$i - 1] > 15 then .bursts += 1 | .gaps += [$t[$i] - $t[$i - 1]] else . end) |
  . + {patches: ($t | length), median_gap: ((.gaps | sort) as $g | if ($g | length) > 0 then $g[($g | length) / 2 | floor] else 0 end)}' \
  "$ctl/log.jsonl" >"$T/ticks.json"
echo "patches of the update: $(jq -r '"\(.patches) in \(.bursts) bursts, median gap \(.median_gap | floor) ms"' "$T/ticks.json")"
jq -e '.bursts >= 10 and .median_gap >= 30' "$T/ticks.json" >/dev/null ||
  fail "patches did not arrive on the tick: $(cat "$T/ticks.json" | jq -c '{bursts, patches, median_gap}')"

# --- 8. start_game starts the game client in the game folder --------------------------
rm -f "$T/client/marker.txt"
page_message '{"cmd":"start_game"}'
for _ in $(seq 1 300); do [[ -f $T/client/marker.txt ]] && break; sleep 0.1; done
[[ $(cat "$T/client/marker.txt" 2>/dev/null) == old ]] || fail "start_game did not start the client"

# --- 9. minimise; a move is saved; Alt+F4 saves the position and ends with 0 ---------
page_message '{"cmd":"minimize"}'
for _ in $(seq 1 50); do [[ $(window_state | jq .iconic) == true ]] && break; sleep 0.1; done
[[ $(window_state | jq .iconic) == true ]] || fail "minimize did not minimise the window"
# Minimised, the web view is hidden, not shrunk to nothing.
last_visible() { records '.call == "Controller.put_IsVisible"' | tail -1 | jq .value; }
[[ $(last_visible) == false ]] || fail "the web view was not hidden with the window minimised"
[[ -z $(records '.call == "Controller.put_Bounds" and (.right <= .left or .bottom <= .top)') ]] ||
  fail "the web view was given no room: $(records '.call == "Controller.put_Bounds"' | tail -1)"
# A second start asks the first launcher to present its window (restored) and ends.
(cd "$work" && exec timeout 60 wine "$T/app/realm.exe") >"$T/second.log" 2>&1 </dev/null ||
  fail "the second start failed: $(tail -5 "$T/second.log")"
for _ in $(seq 1 50); do [[ $(window_state | jq .iconic) == false ]] && break; sleep 0.1; done
[[ $(window_state | jq .iconic) == false ]] || fail "a second start did not bring the window back"
grep -q 'Повторный запуск лаунчера' "$T/run1.log" || fail "the first launcher did not hear of the second start"
[[ $(last_visible) == true ]] || fail "the web view was not shown again with the window"
[[ $(records '.call == "Controller.put_Bounds"' | tail -1 | jq -r '"\(.right - .left)x\(.bottom - .top)"') == 1000x700 ]] ||
  fail "the web view does not fill the restored window: $(records '.call == "Controller.put_Bounds"' | tail -1)"
send '{"do":"move","x":150,"y":120}'
state="$roaming/launcher_window_state.toml"
for _ in $(seq 1 30); do grep -qx 'x = 150' "$state" 2>/dev/null && break; sleep 0.1; done
grep -qx 'x = 150' "$state" && grep -qx 'y = 120' "$state" || fail "the move was not saved: $(cat "$state" 2>&1)"
send '{"do":"move","x":170,"y":130}'
alt_f4
launcher_wait_exit 20 || fail "Alt+F4 did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS after Alt+F4"
# The runtime heard that the view is done with before the process went.
[[ $(jq -s 'map(.call // .event) | (index("Key") // -1) as $k | (index("Controller.Close") // -1) as $c | $k >= 0 and $c > $k' "$ctl/log.jsonl") == true ]] ||
  fail "the web view was not closed at exit: $(tail -3 "$ctl/log.jsonl" | cut -c1-200)"
grep -qx 'x = 170' "$state" && grep -qx 'y = 130' "$state" || fail "the position was not saved at exit: $(cat "$state")"
[[ -f "$profile/Desktop/Test Realm.lnk" ]] || fail "no desktop shortcut named after the project: $(ls "$profile/Desktop")"
grep -aq 'realm.exe' "$profile/Desktop/Test Realm.lnk" || fail "the shortcut does not point at realm.exe"

# --- 10. the saved position on restart; exactly 80 pixels on screen: centred ---------
reset_ctl
start_launcher "$T/app/realm.exe" "$work" "$T/run2.log"
wait_record '.call == "ExecuteScript"' 60 >/dev/null || fail "no boot on restart"
[[ $(window_state | jq -r '"\(.left),\(.top)"') == "170,130" ]] || fail "restart: not at the saved position"
page_message '{"cmd":"exit"}'
launcher_wait_exit 20 || fail "the page's exit did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS after exit"
[[ $(count '.call == "Controller.Close"') == 1 ]] || fail "the web view was not closed at the page's exit"
printf 'x = -920\ny = 100\n' >"$state"
reset_ctl
start_launcher "$T/app/realm.exe" "$work" "$T/run3.log"
wait_record '.call == "ExecuteScript"' 60 >/dev/null || fail "no boot on the third start"
[[ $(window_state | jq -r '"\(.left),\(.top)"') == "300,150" ]] || fail "an 80-pixel overlap was kept instead of centring"

# --- 11. the runtime's process fails: the page comes back once, then the message ------
send '{"do":"process_failed","kind":"browser"}'
wait_record '.call == "CreateCoreWebView2Controller"' 30 2 >/dev/null || fail "the web view was not made again"
wait_record '.call == "ExecuteScript" and (.script | startswith("window.LauncherUI.boot("))' 30 2 >/dev/null ||
  fail "the page was not booted again after the browser process failed"
alive || fail "the launcher ended after the first failure"
send '{"do":"process_failed","kind":"render"}'
launcher_wait_exit 30 || fail "a second failure did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS after the second failure"
grep -q 'WebView2 Runtime' "$work/fatal_error.txt" && grep -q 'https://developer.microsoft.com/microsoft-edge/webview2/' "$work/fatal_error.txt" ||
  fail "fatal_error.txt: $(cat "$work/fatal_error.txt" 2>&1)"
rm -f "$work/fatal_error.txt"

# --- 12. no runtime: the loader finds none, or there is no loader at all --------------
reset_ctl
LAUNCHER_WEBVIEW2_DOUBLE_NO_RUNTIME=1 start_launcher "$T/app/realm.exe" "$work" "$T/run4.log"
launcher_wait_exit 60 || fail "no runtime: the launcher did not end"
[[ $LAUNCHER_STATUS == 0 ]] || fail "no runtime: exit status $LAUNCHER_STATUS"
grep -q 'WebView2 Runtime.*https://developer.microsoft.com/microsoft-edge/webview2/.*0x80070002' "$work/fatal_error.txt" ||
  fail "no runtime: fatal_error.txt: $(cat "$work/fatal_error.txt" 2>&1)"
grep -q 'КРИТИЧЕСКАЯ ОШИБКА: .*WebView2 Runtime' "$T/run4.log" || fail "no runtime: not logged"
rm -f "$work/fatal_error.txt"
mkdir -p "$T/bare"
cp "$T/app/realm.exe" "$T/bare/"
start_launcher "$T/bare/realm.exe" "$work" "$T/run5.log"
launcher_wait_exit 60 || fail "no loader: the launcher did not end"
[[ $LAUNCHER_STATUS == 0 ]] || fail "no loader: exit status $LAUNCHER_STATUS"
grep -q 'WebView2 Runtime.*WebView2Loader.dll' "$work/fatal_error.txt" ||
  fail "no loader: fatal_error.txt: $(cat "$work/fatal_error.txt" 2>&1)"

# --- 13. --preview with a Cyrillic path, from a Cyrillic working folder --------------
pdir="$T/Предпросмотр проекта"
pwork="$T/Рабочая папка"
mkdir -p "$pdir" "$pwork/frontend/user"
cat >"$pdir/превью.toml" <<TOML
project_name = "Превью Тест"
updater_version = "2.0.0"
window_width = 800
window_height = 600
background_image_path = ""
launcher_logo_path = ""
TOML
printf '<!doctype html><html><head><style id="launcher-fonts"></style></head><body>Превью</body></html>' \
  >"$pwork/frontend/user/user-index.html"
reset_ctl
cp "$WB/launcher.exe" "$T/app/launcher.exe"
start_launcher "$T/app/launcher.exe" "$pwork" "$T/run6.log" --preview "$(winpath "$pdir/превью.toml")"
boot=$(wait_record '.call == "ExecuteScript" and (.script | startswith("window.LauncherUI.boot("))' 60) ||
  { cat "$T/run6.log" "$pwork/fatal_error.txt" 2>/dev/null | tail -20; fail "preview: no boot"; }
jq -r '.script | ltrimstr("window.LauncherUI.boot(") | rtrimstr(");")' <<<"$boot" |
  jq -e '.projectTitle == "Превью Тест" and .versionText == "v2.0.0"' >/dev/null || fail "preview: boot data"
w=$(window_state)
[[ $(jq -r '"\(.title) \(.width)x\(.height)"' <<<"$w") == "Превью Тест 800x600" ]] || fail "preview window: $w"
page=$(wait_record '.event == "WebResourceRequested" and .context == 1' 1)
grep -q 'Превью' "$ctl/responses/$(jq .response.n <<<"$page").bin" || fail "preview: the page on disk was not shown"
grep -q '@font-face' "$ctl/responses/$(jq .response.n <<<"$page").bin" || fail "preview: the page lacks the font faces"
for lnk in "launcher.lnk" "Превью Тест.lnk" "Tessaris Project.lnk"; do
  [[ ! -f "$profile/Desktop/$lnk" ]] || fail "preview made a desktop shortcut: $lnk"
done
alt_f4
launcher_wait_exit 20 || fail "preview: Alt+F4 did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "preview: exit status $LAUNCHER_STATUS"

# --- 14. the signed self-update replaces the running launcher.exe ------------------
build_realm 1.0.19 "$T/realm-1.0.19.exe"
"$ADMIN" publish-launcher --release "$T/release" --key "$T/keys/manifest.key" --exe "$T/realm-1.0.19.exe" \
  --version 1.0.19 --changelog "Новая сборка" >/dev/null || fail "publish-launcher"
mkdir -p "$T/app2"
cp "$T/app/realm.exe" "$T/app/WebView2Loader.dll" "$T/app2/"
reset_ctl
start_launcher "$T/app2/realm.exe" "$work" "$T/run7.log"
wait_record '.call == "ExecuteScript" and (.script | contains("\"modal\"")) and (.script | contains("1.0.19"))' 60 >/dev/null ||
  { grep -a 'self_updater' "$T/run7.log" | tail -20; fail "the self-update was not offered"; }
page_message '{"cmd":"modal_primary"}'
launcher_wait_exit 60 || fail "the self-update did not end the old launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS after the self-update"
cmp -s "$T/app2/realm.exe" "$T/realm-1.0.19.exe" || fail "launcher.exe was not replaced"
[[ ! -e $T/app2/launcher_update.download.exe ]] || fail "the staging file was left beside the program"
# The new build starts in its place and boots its page with its own version.
boot=$(wait_record '.call == "ExecuteScript" and (.script | startswith("window.LauncherUI.boot("))' 60 2) ||
  fail "the new build did not start"
jq -r '.script | ltrimstr("window.LauncherUI.boot(") | rtrimstr(");")' <<<"$boot" | jq -e '.versionText == "v1.0.19"' >/dev/null ||
  fail "the program started after the update is not the new build"
new_build="${T//\//.}.app2.realm.exe"  # its command line, whichever separators Wine shows
pgrep -f "$new_build" >/dev/null || fail "no process of the new build"
page_message '{"cmd":"exit"}'
for _ in $(seq 1 200); do pgrep -f "$new_build" >/dev/null || break; sleep 0.1; done
pgrep -f "$new_build" >/dev/null && fail "the new build did not end on the page's exit"

# --- 15. at 125 % (120 DPI) the bundle's logical size is scaled -----------------------
scaled=1
set_dpi 120
rm -f "$state"
reset_ctl
start_launcher "$T/app/realm.exe" "$work" "$T/run8.log"
wait_record '.call == "ExecuteScript"' 60 >/dev/null || fail "no boot at 120 DPI"
w=$(window_state)
[[ $(jq -r '"\(.width)x\(.height) \(.left),\(.top)"' <<<"$w") == "1250x875 175,62" ]] ||
  fail "at 120 DPI the window is not 1000x700 logical pixels, centred: $w"
bounds=$(wait_record '.call == "Controller.put_Bounds"' 1)
[[ $(jq -r '"\(.right)x\(.bottom)"' <<<"$bounds") == "1250x875" ]] || fail "the web view does not fill the scaled window: $bounds"
alt_f4
launcher_wait_exit 20 || fail "Alt+F4 did not end the launcher at 120 DPI"
set_dpi ""
scaled=""

echo "launcher.exe under Wine: ok"
