#!/usr/bin/env bash
# The real launcher window under Xvfb + openbox, against what the page (or
# script put into it) could do: sub-frames of the page's own origin reach no
# command, window.print() opens no dialog, a click too short for a move
# leaves the window where it is (a held button still moves it), and with
# twice the display scale the saved position is in screen pixels.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/window-session.sh"

session_begin
plain_launcher
launcher_env
record_opened "$T/opened.txt"
state="$T/appdata/OrvaneLauncher/launcher_window_state.toml"

# The page: in the top frame, boot makes sub-frames of its own origin that try
# to post, asks to print, and then posts "alive"; the whole background starts
# a window move on a button press, as the launcher's page does. Loaded as a
# sub-frame itself, it tries to post from there.
page=$(cat <<'HTML'
<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0;height:100vh;background:#1d3557;color:#fff;font:24px sans-serif"><h1>Guard</h1>
<script>
function msg(u) { return JSON.stringify({ cmd: 'open_url', url: u }); }
function attempt(f) { try { f(); } catch (e) {} }
function frame() {
  var f = document.createElement('iframe');
  f.style.cssText = 'position:absolute;left:0;top:0;width:8px;height:8px;border:0';
  return f;
}
if (window !== window.top) {
  attempt(function () { window.webkit.messageHandlers.ipc.postMessage(msg('https://app-frame.example/')); });
  attempt(function () { window.ipc.postMessage(msg('https://app-frame-ipc.example/')); });
  attempt(function () { parent.ipc.postMessage(msg('https://app-frame-parent.example/')); });
} else {
  window.LauncherUI = {
    boot: function () {
      var blank = frame();
      document.body.appendChild(blank);
      attempt(function () { blank.contentWindow.webkit.messageHandlers.ipc.postMessage(msg('https://blank.example/')); });
      attempt(function () {
        blank.contentWindow.eval("window.webkit.messageHandlers.ipc.postMessage('" + msg('https://blank-eval.example/') + "')");
      });
      var doc = frame();
      doc.srcdoc = "<script>try { window.webkit.messageHandlers.ipc.postMessage('" + msg('https://srcdoc.example/') +
        "'); } catch (e) {}<\/script>";
      document.body.appendChild(doc);
      var app = frame();
      app.src = 'launcher://app/';
      document.body.appendChild(app);
      setTimeout(function () { window.ipc.postMessage(msg('https://alive.example/')); }, 1500);
      setTimeout(function () { window.print(); }, 1600);
      setTimeout(function () { window.ipc.postMessage(msg('https://printed.example/')); }, 1700);
    },
    applyPatch: function () {}
  };
  document.addEventListener('mousedown', function (e) {
    if (e.button === 0) window.ipc.postMessage(JSON.stringify({ cmd: 'start_drag' }));
  });
}
</script></body></html>
HTML
)
preview=$(preview_setup "$work" "Guard Realm" 600 400 "$page")

x_start 1600x1000
launcher_start "$launcher" "$work" "$T/run.log" --preview "$preview"
wid=$(x_window "Guard Realm" 30) || { cat "$T/run.log" >&2; fail "no window"; }

# --- sub-frames and print -------------------------------------------------------
wait_for_line "$T/opened.txt" "https://alive.example/" 20 || fail "the page's own command was not heard"
wait_for_line "$T/opened.txt" "https://printed.example/" 5 || fail "the page stopped after window.print()"
sleep 0.5
grep -vxE "https://(alive|printed)\.example/" "$T/opened.txt" >"$T/others.txt" || true
[[ ! -s $T/others.txt ]] || fail "commands from sub-frames were carried out: $(cat "$T/others.txt")"
windows=$(xdotool search --onlyvisible --name '.' 2>/dev/null | sort -u | wc -l)
[[ $windows == 1 ]] || fail "$windows windows are shown (a print dialog?): $(xdotool search --onlyvisible --name '.' getwindowname %@ 2>&1)"

# --- a click too short for a move, then a held drag ---------------------------------
read -r wx wy _ _ < <(x_geometry "$wid")
xdotool mousemove $((wx + 300)) $((wy + 300)) click 1
sleep 0.5
xdotool mousemove $((wx + 500)) $((wy + 450))
sleep 0.5
xdotool mousemove $((wx + 420)) $((wy + 380))
sleep 0.5
read -r ax ay _ _ < <(x_geometry "$wid")
[[ "$ax $ay" == "$wx $wy" ]] || fail "a click moved the window from $wx,$wy to $ax,$ay"
xdotool mousemove $((wx + 300)) $((wy + 300)) mousedown 1
sleep 1
xdotool mousemove $((wx + 350)) $((wy + 340))
sleep 0.3
xdotool mousemove $((wx + 400)) $((wy + 380))
sleep 0.3
xdotool mouseup 1
sleep 0.5
read -r bx by _ _ < <(x_geometry "$wid")
# A move started by the short click would still be running here and swallow this one.
[[ "$bx $by" != "$wx $wy" ]] || fail "a held drag after a short click did not move the window"
launcher_close "$wid" || fail "Alt+F4 did not end the launcher"

# --- twice the display scale: positions in screen pixels -----------------------------
rm -f "$state"
GDK_SCALE=2 launcher_start "$launcher" "$work" "$T/scaled.log" --preview "$preview"
wid=$(x_window "Guard Realm" 30) || { cat "$T/scaled.log" >&2; fail "no scaled window"; }
read -r wx wy ww wh < <(x_geometry "$wid")
[[ "$ww $wh" == "1200 800" ]] || fail "the scaled window is ${ww}x$wh, not 1200x800"
[[ "$wx $wy" == "200 100" ]] || fail "the scaled window was not centred: $wx,$wy"
xdotool windowmove "$wid" 300 140
sleep 1.5
grep -qx 'x = 300' "$state" && grep -qx 'y = 140' "$state" || fail "position saved as $(cat "$state" 2>&1)"
launcher_close "$wid" || fail "Alt+F4 did not end the scaled launcher"
GDK_SCALE=2 launcher_start "$launcher" "$work" "$T/scaled2.log" --preview "$preview"
wid=$(x_window "Guard Realm" 30) || fail "no scaled window on restart"
read -r wx wy _ _ < <(x_geometry "$wid")
[[ "$wx $wy" == "300 140" ]] || fail "the restart put the scaled window at $wx,$wy"
launcher_close "$wid" || fail "Alt+F4 did not end the restarted launcher"
echo "window guard test passed"
