# Static web servers from Debian's packages, each started on a loopback port
# with a config of its own (no daemon, no system config), for the tests that
# check the launcher against real mirrors. Source after scripts/lib/nginx-serve.sh.
#   web_serve KIND ROOT WORK   KIND: nginx, nginx-tls, apache, lighttpd, caddy or
#                              busybox; sets WEB_PORT
#   web_stop                   stops it
# nginx-tls serves HTTPS (HTTP/2 offered beside HTTP/1.1) with the certificate
# and key in the files WEB_TLS_CERT and WEB_TLS_KEY name.
# The server reads ROOT as an unprivileged user where it drops root, so ROOT
# and the folders above it must be readable by all.

WEB_PID=""
WEB_PORT=""
WEB_KIND=""

web_stop() {
  if [[ $WEB_KIND == nginx || $WEB_KIND == nginx-tls ]]; then
    nginx_stop
  elif [[ -n $WEB_PID ]]; then
    kill "$WEB_PID" 2>/dev/null || true
    wait "$WEB_PID" 2>/dev/null || true
  fi
  WEB_PID=""
  WEB_KIND=""
}

# The config of KIND serving ROOT on PORT, written into WORK.
web_config() {
  local kind=$1 root=$2 work=$3 port=$4 mods=/usr/lib/apache2/modules
  case $kind in
    apache)
      cat >"$work/httpd.conf" <<CONF
LoadModule mpm_event_module $mods/mod_mpm_event.so
LoadModule authz_core_module $mods/mod_authz_core.so
ServerRoot $work
ServerName localhost
Listen 127.0.0.1:$port
PidFile $work/apache.pid
DefaultRuntimeDir $work
Mutex file:$work default
ErrorLog $work/error.log
LogLevel warn
User nobody
Group nogroup
DocumentRoot $root
<Directory $root>
  Require all granted
</Directory>
CONF
      ;;
    caddy)
      mkdir -p "$work/caddy-home"
      cat >"$work/Caddyfile" <<CONF
{
  admin off
  auto_https off
  storage file_system $work/caddy-home/storage
}
http://127.0.0.1:$port {
  bind 127.0.0.1
  root * $root
  file_server
}
CONF
      ;;
    lighttpd)
      cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$root"
server.bind = "127.0.0.1"
server.port = $port
server.username = "nobody"
server.groupname = "nogroup"
CONF
      ;;
  esac
}

web_serve() {
  local kind=$1 root work=$3 attempt port i
  root=$(cd "$2" && pwd)
  mkdir -p "$work"
  WEB_KIND=$kind
  if [[ $kind == nginx ]]; then
    nginx_serve "$root" "$work" || return 1
    WEB_PORT=$NGINX_PORT
    return 0
  fi
  if [[ $kind == nginx-tls ]]; then
    NGINX_LISTEN_EXTRA="ssl http2" \
      NGINX_SERVER_EXTRA="ssl_certificate ${WEB_TLS_CERT:?}; ssl_certificate_key ${WEB_TLS_KEY:?};" \
      nginx_serve "$root" "$work" || return 1
    WEB_PORT=$NGINX_PORT
    return 0
  fi
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + (RANDOM * 7 + attempt * 137) % 40000))
    web_config "$kind" "$root" "$work" "$port"
    : >"$work/error.log"
    case $kind in
      apache) /usr/sbin/apache2 -f "$work/httpd.conf" -DFOREGROUND 2>>"$work/error.log" & ;;
      lighttpd) /usr/sbin/lighttpd -D -f "$work/lighttpd.conf" 2>>"$work/error.log" & ;;
      caddy) HOME=$work/caddy-home XDG_CONFIG_HOME=$work/caddy-home XDG_DATA_HOME=$work/caddy-home \
               caddy run --config "$work/Caddyfile" --adapter caddyfile 2>>"$work/error.log" & ;;
      busybox) busybox httpd -f -p "127.0.0.1:$port" -h "$root" 2>>"$work/error.log" & ;;
      *) echo "web_serve: unknown server $kind" >&2; return 1 ;;
    esac
    WEB_PID=$!
    for i in $(seq 1 100); do
      if ! kill -0 "$WEB_PID" 2>/dev/null; then break; fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        WEB_PORT=$port
        return 0
      fi
      sleep 0.05
    done
    kill "$WEB_PID" 2>/dev/null || true
    wait "$WEB_PID" 2>/dev/null || true
    WEB_PID=""
    grep -qi "in use" "$work/error.log" || { cat "$work/error.log" >&2; return 1; }
  done
  echo "$kind: no free port found" >&2
  return 1
}
