#!/usr/bin/env bash
# Cross-builds the libraries the Windows build needs (zstd, libsodium, simdjson,
# libcurl with Schannel and the zlib/brotli/zstd body decoders, GoogleTest, the
# cpp-httplib header) for x86_64-w64-mingw32 from Debian's source packages,
# into build-windows/deps/prefix; fetches the WebView2 SDK (NuGet package
# Microsoft.Web.WebView2, pinned and checked) into the same prefix; runs
# `npm ci` when the page's npm packages are missing, so the Windows configure
# step embeds the page with its fonts. What is already there (same version)
# is skipped. Usage: scripts/windows-deps.sh [DEPS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
deps=$(realpath -m "${1:-build-windows/deps}")
prefix=$deps/prefix
src=$deps/src
bld=$deps/build
jobs=${JOBS:-2}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$prefix" "$src" "$bld"

# Versions of Debian 12's main pool (security-pool .dsc files are not always there).
ZSTD_VER=1.5.4+dfsg2-5
SODIUM_VER=1.0.18-1+deb12u1
CURL_VER=7.88.1-10+deb12u15
ZLIB_VER=1:1.2.13.dfsg-1
BROTLI_VER=1.0.9-2
HTTPLIB_VER=0.11.4+ds-1+deb12u1
SIMDJSON_VER=3.0.1-1
GTEST_DIR=/usr/src/googletest
# The WebView2 SDK: header, x64 loader DLL and licence, from the NuGet package.
WEBVIEW2_VER=1.0.2903.40
WEBVIEW2_SHA256=ef128016dd1e51c59178c827ed5b8aa3322c57afa8675d930f8109505542ad74

log() { echo "windows-deps: $*"; }
built() { [[ -f $prefix/.stamp-$1 && $(cat "$prefix/.stamp-$1") == "$2" ]]; }
mark() { echo "$2" > "$prefix/.stamp-$1"; }

# A private APT state with deb-src entries mirroring the system's deb lines,
# so /etc/apt is never touched.
apt_ready=""
apt_setup() {
  [[ -n $apt_ready ]] && return
  local a=$deps/apt
  mkdir -p "$a/lists/partial" "$a/sources" "$a/cache/archives/partial"
  cat > "$a/sources/src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  cat > "$a/apt.conf" <<CONF
Dir::State::Lists "$a/lists";
Dir::Etc::SourceParts "$a/sources";
Dir::Etc::SourceList "/dev/null";
Dir::Cache "$a/cache";
APT::Sandbox::User "root";
CONF
  export APT_CONFIG=$a/apt.conf
  apt-get update -qq
  apt_ready=1
}

# Unpacks source package $1 at version $2; prints the folder.
fetch() {
  local name=$1 ver=$2 dir=$src/$1-$2
  if [[ ! -d $dir ]]; then
    apt_setup
    local dl=$src/dl-$name; rm -rf "$dl"; mkdir -p "$dl"
    (cd "$dl" && apt-get source -qq --download-only "$name=$ver" >/dev/null)
    dpkg-source -x --no-check "$dl"/*.dsc "$dir.tmp" >/dev/null
    mv "$dir.tmp" "$dir"
    rm -rf "$dl"
  fi
  echo "$dir"
}

cmake_build() {  # name source-dir cmake-args...
  local name=$1 s=$2; shift 2
  rm -rf "$bld/$name"
  cmake -S "$s" -B "$bld/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  nice cmake --build "$bld/$name" -j "$jobs" >/dev/null
  cmake --install "$bld/$name" >/dev/null
}

start=$SECONDS
if ! built zstd "$ZSTD_VER"; then
  log "zstd $ZSTD_VER"
  s=$(fetch libzstd "$ZSTD_VER")
  cmake_build zstd "$s/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
  mark zstd "$ZSTD_VER"
fi

if ! built gtest "$(dpkg-query -W -f='${Version}' googletest)"; then
  log "googletest from $GTEST_DIR"
  cmake_build gtest "$GTEST_DIR" -Dgtest_disable_pthreads=OFF
  mark gtest "$(dpkg-query -W -f='${Version}' googletest)"
fi

if ! built httplib "$HTTPLIB_VER"; then
  log "cpp-httplib header $HTTPLIB_VER"
  s=$(fetch cpp-httplib "$HTTPLIB_VER")
  mkdir -p "$prefix/include"
  cp "$s/httplib.h" "$prefix/include/httplib.h"
  mark httplib "$HTTPLIB_VER"
fi

# libcurl decodes the bodies a server compresses anyway (gzip, deflate, br, zstd).
if ! built zlib "$ZLIB_VER"; then
  log "zlib $ZLIB_VER"
  s=$(fetch zlib "$ZLIB_VER")
  # Its makefile for mingw is left out of Debian's source: the library's
  # files compiled directly.
  rm -rf "$bld/zlib"; mkdir -p "$bld/zlib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
           inflate inftrees trees uncompr zutil; do
    nice $host-gcc-posix -O2 -c "$s/$c.c" -o "$bld/zlib/$c.o"
  done
  $host-ar rcs "$bld/zlib/libz.a" "$bld/zlib"/*.o
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$s/zlib.h" "$s/zconf.h" "$prefix/include/"
  cp "$bld/zlib/libz.a" "$prefix/lib/libz.a"
  mark zlib "$ZLIB_VER"
fi

if ! built brotli "$BROTLI_VER"; then
  log "brotli $BROTLI_VER (decoder)"
  s=$(fetch brotli "$BROTLI_VER")
  rm -rf "$bld/brotli"
  cmake -S "$s" -B "$bld/brotli" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBROTLI_DISABLE_TESTS=ON >/dev/null
  nice cmake --build "$bld/brotli" -j "$jobs" --target brotlicommon-static brotlidec-static >/dev/null
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -rf "$prefix/include/brotli"; cp -r "$s/c/include/brotli" "$prefix/include/brotli"
  cp "$bld/brotli/libbrotlicommon-static.a" "$prefix/lib/libbrotlicommon.a"
  cp "$bld/brotli/libbrotlidec-static.a" "$prefix/lib/libbrotlidec.a"
  mark brotli "$BROTLI_VER"
fi

curl_stamp="$CURL_VER zlib $ZLIB_VER brotli $BROTLI_VER zstd $ZSTD_VER"
if ! built curl "$curl_stamp"; then
  log "curl $CURL_VER (Schannel, zlib, brotli, zstd)"
  s=$(fetch curl "$CURL_VER")
  cmake_build curl "$s" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$prefix/include" \
    -DBROTLICOMMON_LIBRARY="$prefix/lib/libbrotlicommon.a" \
    -DBROTLIDEC_LIBRARY="$prefix/lib/libbrotlidec.a" \
    -DCURL_ZSTD=ON -DZstd_INCLUDE_DIR="$prefix/include" -DZstd_LIBRARY="$prefix/lib/libzstd.a" \
    -DHAVE_ZSTD_CREATEDSTREAM=ON
  grep -q '#define HAVE_LIBZ 1' "$bld/curl/lib/curl_config.h" &&
    grep -q '#define HAVE_BROTLI 1' "$bld/curl/lib/curl_config.h" &&
    grep -q '#define HAVE_ZSTD 1' "$bld/curl/lib/curl_config.h" ||
    { echo "windows-deps: libcurl was configured without a body decoder" >&2; exit 1; }
  mark curl "$curl_stamp"
fi

if ! built sodium "$SODIUM_VER"; then
  log "libsodium $SODIUM_VER"
  s=$(fetch libsodium "$SODIUM_VER")
  rm -rf "$bld/sodium"; cp -a "$s" "$bld/sodium"
  (cd "$bld/sodium" && autoreconf -fi >/dev/null 2>&1 &&
     ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
       --disable-ssp CC=$host-gcc-posix >/dev/null &&
     nice make -s -j "$jobs" >/dev/null 2>&1 && make -s install >/dev/null)
  mark sodium "$SODIUM_VER"
fi

# simdjson from its single-file form (simdjson.h + simdjson.cpp), without its
# AVX2 and AVX-512 kernels: mingw-w64's GCC does not align the stack for
# 32-byte vector locals (GCC bug 54412), so those kernels can crash on Windows.
# The SSE4.2 kernel and the portable one remain; every user of the header
# gets the same two switches (cmake/windows-deps.cmake).
simdjson_stamp="$SIMDJSON_VER westmere+fallback"
if ! built simdjson "$simdjson_stamp"; then
  log "simdjson $SIMDJSON_VER (westmere and fallback kernels)"
  s=$(fetch simdjson "$SIMDJSON_VER")
  rm -rf "$bld/simdjson"; mkdir -p "$bld/simdjson" "$prefix/include" "$prefix/lib"
  nice $host-g++-posix -std=c++17 -O2 -DNDEBUG -DSIMDJSON_IMPLEMENTATION_HASWELL=0 \
    -DSIMDJSON_IMPLEMENTATION_ICELAKE=0 -c "$s/singleheader/simdjson.cpp" -o "$bld/simdjson/simdjson.o"
  $host-ar rcs "$bld/simdjson/libsimdjson.a" "$bld/simdjson/simdjson.o"
  cp "$s/singleheader/simdjson.h" "$prefix/include/simdjson.h"
  cp "$bld/simdjson/libsimdjson.a" "$prefix/lib/libsimdjson.a"
  mark simdjson "$simdjson_stamp"
fi

if ! built webview2 "$WEBVIEW2_VER"; then
  log "WebView2 SDK $WEBVIEW2_VER (NuGet)"
  nuget=$deps/nuget
  rm -rf "$nuget"; mkdir -p "$nuget"
  sdk_major=$(dotnet --version | cut -d. -f1)
  # A throwaway project whose restore only downloads the package.
  cat > "$nuget/fetch.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net$sdk_major.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="Microsoft.Web.WebView2" Version="[$WEBVIEW2_VER]" /></ItemGroup>
</Project>
PROJ
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$nuget/fetch.csproj" --packages "$nuget/packages" >/dev/null
  pkg=$nuget/packages/microsoft.web.webview2/$WEBVIEW2_VER
  nupkg=$pkg/microsoft.web.webview2.$WEBVIEW2_VER.nupkg
  got=$(sha256sum "$nupkg" | cut -d' ' -f1)
  if [[ $got != "$WEBVIEW2_SHA256" ]]; then
    echo "windows-deps: Microsoft.Web.WebView2 $WEBVIEW2_VER has SHA-256 $got, expected $WEBVIEW2_SHA256" >&2
    exit 1
  fi
  # Unpacked from the checked package itself, not from the restore's copy.
  unpacked=$nuget/unpacked
  mkdir -p "$unpacked"
  (cd "$unpacked" && unzip -q -o "$nupkg" build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt)
  mkdir -p "$prefix/include/webview2" "$prefix/bin" "$prefix/share/webview2"
  cp "$unpacked/build/native/include/WebView2.h" "$prefix/include/webview2/WebView2.h"
  # The header includes "EventToken.h"; mingw-w64 has it in lower case.
  printf '#pragma once\n#include <eventtoken.h>\n' > "$prefix/include/webview2/EventToken.h"
  cp "$unpacked/build/native/x64/WebView2Loader.dll" "$prefix/bin/WebView2Loader.dll"
  cp "$unpacked/LICENSE.txt" "$prefix/share/webview2/LICENSE.txt"
  rm -rf "$nuget"
  mark webview2 "$WEBVIEW2_VER"
fi

# The page's fonts come from npm packages: without them the configure step
# embeds the page without its font faces.
if [[ ! -d node_modules/@fontsource/inter || ! -d node_modules/@fortawesome/fontawesome-free ]]; then
  log "npm ci (the page's fonts)"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi

# Header-only libraries (xxHash inlined into its one user) reached through a folder of links to just their
# headers (the whole /usr/include would bring glibc's headers in).
hdr=$prefix/include
mkdir -p "$hdr"
for h in nlohmann toml++ spdlog fmt xxhash.h; do
  [[ -e $hdr/$h ]] || ln -s "/usr/include/$h" "$hdr/$h"
done
log "ready in $prefix ($((SECONDS - start)) s)"
