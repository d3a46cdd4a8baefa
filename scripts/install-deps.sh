#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Idempotent; quiet when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBS=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libssl-dev libsodium-dev libzstd-dev zstd libxxhash-dev
  nlohmann-json3-dev libsimdjson-dev libtomlplusplus-dev libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev
  nginx-light apache2 lighttpd busybox caddy microsocks curl openssl
  nodejs npm chromium
  xvfb xdotool imagemagick xauth openbox xdg-user-dirs
  dbus-daemon dbus-bin libglib2.0-bin at-spi2-core python3-pyatspi python3-gi
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  autoconf automake libtool dpkg-dev wine wine64 procps unzip jq
  debootstrap lintian desktop-file-utils appstream
  zsync rsync zchunk casync aria2 strace time bc clang-format
  nsis osslsigncode
)

missing=()
for p in "${DEBS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# A machine with Node.js from elsewhere needs no Debian nodejs/npm.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [[ -f package.json ]]; then
  if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund --loglevel=error >/dev/null
  fi
fi
