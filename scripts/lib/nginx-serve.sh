# Serves one folder over HTTP on a loopback port with a private nginx (no daemon,
# own prefix, own config), for the end-to-end tests, the demo and the benchmarks.
# Source this file, then:
#   nginx_serve ROOT_DIR [WORK_DIR]   starts nginx; sets NGINX_PORT and NGINX_URL
#   nginx_stop                        stops it (run by the EXIT trap it installs when the caller has none)
#   nginx_restart                     starts the stopped nginx again, same port and config
# With NGINX_ACCESS_LOG=1 every request is logged to WORK_DIR/logs/access.log;
# NGINX_HTTP_EXTRA adds directives to the http block (e.g. "max_ranges 0;"),
# NGINX_LISTEN_EXTRA parameters to the listen directive (e.g. "ssl http2") and
# NGINX_SERVER_EXTRA directives to the server block (e.g. the certificate's).
# Requests are answered from ROOT_DIR only; nothing listens beyond 127.0.0.1.

NGINX_PID=""
NGINX_PORT=""
NGINX_URL=""
NGINX_WORK=""

nginx_binary() {
  local b
  for b in "$(command -v nginx 2>/dev/null)" /usr/sbin/nginx /usr/local/sbin/nginx; do
    [[ -n $b && -x $b ]] && { echo "$b"; return 0; }
  done
  echo "nginx not found (apt-get install nginx-light)" >&2
  return 1
}

nginx_stop() {
  if [[ -n $NGINX_PID ]]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
  fi
}

nginx_restart() {
  local bin i
  [[ -z $NGINX_PID && -n $NGINX_WORK && -n $NGINX_PORT ]] || { echo "nginx_restart: nothing stopped" >&2; return 1; }
  bin=$(nginx_binary) || return 1
  "$bin" -p "$NGINX_WORK" -c "$NGINX_WORK/nginx.conf" -g 'daemon off;' 2>>"$NGINX_WORK/logs/error.log" &
  NGINX_PID=$!
  for i in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null && return 0
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "nginx_restart: port $NGINX_PORT not served again" >&2
  return 1
}

# nginx_serve ROOT [WORK]: WORK (default: a new temporary folder) holds the
# config, logs and nginx's temporary folders.
nginx_serve() {
  local root work bin user_line="" attempt port access_line="access_log off;"
  root=$(cd "$1" && pwd)
  work=${2:-$(mktemp -d)}
  mkdir -p "$work/logs" "$work/tmp"
  NGINX_WORK=$work
  bin=$(nginx_binary) || return 1
  # As root the workers would switch to "nobody" and could not read a private folder.
  [[ $(id -u) == 0 ]] && user_line="user root root;"
  [[ ${NGINX_ACCESS_LOG:-} == 1 ]] && access_line="access_log $work/logs/access.log;"
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + (RANDOM * 7 + attempt * 131) % 40000))
    cat >"$work/nginx.conf" <<EOF
$user_line
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 512; }
http {
  $access_line
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  ${NGINX_HTTP_EXTRA:-}
  default_type application/octet-stream;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port ${NGINX_LISTEN_EXTRA:-};
    server_name localhost;
    ${NGINX_SERVER_EXTRA:-}
    root $root;
    location / { try_files \$uri =404; }
  }
}
EOF
    : >"$work/logs/error.log"
    "$bin" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>>"$work/logs/error.log" &
    NGINX_PID=$!
    local i
    for i in $(seq 1 100); do
      if ! kill -0 "$NGINX_PID" 2>/dev/null; then break; fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        NGINX_PORT=$port
        NGINX_URL="http://127.0.0.1:$port"
        [[ -n $(trap -p EXIT) ]] || trap nginx_stop EXIT  # a caller's own trap stops it
        return 0
      fi
      sleep 0.05
    done
    nginx_stop
    grep -q "in use" "$work/logs/error.log" || { cat "$work/logs/error.log" >&2; return 1; }
  done
  echo "nginx: no free port found" >&2
  return 1
}
