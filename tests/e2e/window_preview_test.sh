#!/usr/bin/env bash
# Preview mode and the web view's limits, with the real launcher under Xvfb:
# a missing or broken preview file ends in fatal_error.txt with status 0; a
# preview page saved on disk is reloaded and booted again; links that are not
# http(s), navigation away from the page, new windows and foreign frames open
# nothing; preview mode makes no desktop entry.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin
plain_launcher

# --- the fatal path -----------------------------------------------------------
launcher_start "$launcher" "$work" "$T/missing.log" --preview "$T/missing.toml"
launcher_wait_exit 20 || fail "a missing preview file did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS"
[[ $(cat "$work/fatal_error.txt") == "No such file or directory" ]] ||
  fail "fatal_error.txt: $(cat "$work/fatal_error.txt")"
has_line "$T/missing.log" "КРИТИЧЕСКАЯ ОШИБКА: No such file or directory"

printf 'project_name = "Unclosed\n' >"$T/bad.toml"
launcher_start "$launcher" "$work" "$T/bad.log" --preview "$T/bad.toml"
launcher_wait_exit 20 || fail "a broken preview file did not end the launcher"
[[ $LAUNCHER_STATUS == 0 ]] || fail "exit status $LAUNCHER_STATUS"
grep -q "^Некорректный TOML предпросмотра ($T/bad.toml): ." "$work/fatal_error.txt" ||
  fail "fatal_error.txt: $(cat "$work/fatal_error.txt")"

# --- a default handler that records what the launcher asks it to open --------
launcher_env
record_opened "$T/opened.txt"

# --- a preview page that tries every way out --------------------------------
preview_page() {
  cat <<EOF
<!doctype html><html><head><meta charset="utf-8"><title>preview</title></head>
<body style="background:#1d3557;color:#fff;font:24px sans-serif"><h1>Preview $1</h1>
<script>
function send(o) { window.ipc.postMessage(JSON.stringify(o)); }
window.LauncherUI = {
  boot: function () {
    send({ cmd: 'open_url', url: 'file:///etc/hostname' });
    send({ cmd: 'open_url', url: 'javascript:alert(1)' });
    send({ cmd: 'open_url', url: '/etc/hostname' });
    send({ cmd: 'open_url', url: 'https://boot-$1.example/' });
    setTimeout(function () { location.href = 'https://navigated.example/'; }, 100);
    setTimeout(function () { window.open('https://popup.example/'); }, 200);
    setTimeout(function () {
      var f = document.createElement('iframe');
      f.src = 'https://frame.example/';
      document.body.appendChild(f);
    }, 300);
    setTimeout(function () { send({ cmd: 'open_url', url: 'https://alive-$1.example/' }); }, 1500);
  },
  applyPatch: function () {}
};
</script></body></html>
EOF
}
mkdir -p "$work/frontend/user"
preview_page one >"$work/frontend/user/user-index.html"
cat >"$T/preview.toml" <<EOF
project_name = "Preview Realm"
window_width = 900
window_height = 600
EOF

x_start 1600x1000
launcher_start "$launcher" "$work" "$T/preview.log" --preview "$T/preview.toml"
wid=$(x_window "Preview Realm" 30) || { cat "$T/preview.log" >&2; fail "no preview window"; }
wait_for_line "$T/opened.txt" "https://alive-one.example/" 20 || fail "the page did not stay in control"
has_line "$T/opened.txt" "https://boot-one.example/"
if grep -qvE '^https://(boot|alive)-one\.example/$' "$T/opened.txt"; then
  fail "opened something it must not: $(cat "$T/opened.txt")"
fi
has_line "$T/preview.log" "Предпросмотр: HTML с диска $work/frontend/user/user-index.html"

# --- saving the page reloads and boots it ------------------------------------
sleep 1
preview_page two >"$work/frontend/user/user-index.html"
wait_for_line "$T/opened.txt" "https://boot-two.example/" 10 || fail "the saved preview page was not reloaded"

# --- preview mode makes no desktop entry ---------------------------------------
[[ -z $(ls -A "$HOME/Desktop") ]] || fail "preview mode made a desktop entry: $(ls "$HOME/Desktop")"
launcher_close "$wid" || fail "Alt+F4 did not end the preview launcher"
echo "window preview test passed"
