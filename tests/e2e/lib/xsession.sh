# A private X display for window tests: Xvfb with the small openbox window
# manager (close requests, moves and Alt+F4 behave as on a desktop), and
# helpers to find, drive and photograph windows.
#   x_start [WxH]     starts both; sets DISPLAY (stopped by x_stop)
#   x_window NAME S   waits up to S seconds for a visible window titled NAME, prints its id
#   x_geometry ID     prints "X Y W H" of the window
#   x_shown ID        true while the window is shown (not minimised)
#   x_shot FILE       screenshot of the whole screen
X_PIDS=()

x_stop() {
  local p
  for p in "${X_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${X_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  X_PIDS=()
}

x_start() {
  local size=${1:-1600x1000} n attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    n=$((100 + (RANDOM % 800)))
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    X_PIDS+=($!)
    local i
    for i in $(seq 1 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      sleep 0.1
    done
    if [[ -e /tmp/.X11-unix/X$n ]]; then
      export DISPLAY=":$n"
      openbox --sm-disable >/dev/null 2>&1 &
      X_PIDS+=($!)
      sleep 1
      # WebKit's DMA-BUF renderer does not draw animation frames under Xvfb.
      export WEBKIT_DISABLE_DMABUF_RENDERER=1
      return 0
    fi
    x_stop
  done
  echo "could not start Xvfb" >&2
  return 1
}

x_window() {
  local name=$1 secs=${2:-20} i id
  for i in $(seq 1 $((secs * 10))); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -1)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# x_shown ID: the window is mapped and not minimised.
x_shown() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"; }

x_geometry() {
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

x_shot() { import -window root "$1"; }
