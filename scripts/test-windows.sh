#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the libraries (once), builds the
# Windows tree with mingw-w64 in build-windows/ (the `windows` preset), runs
# every unit and integration test program through Wine, then
# launcher-admin.exe's sync and publish against the Linux build (servers stay
# on the Linux side of loopback), then launcher.exe under Xvfb with the
# WebView2 test double, then the signed installer in a fresh prefix. Runs alone or as the last stage of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
[[ ${LAUNCHER_DEPS_INSTALLED:-} == 1 ]] || bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/windows-deps.sh build-windows/deps
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# The Linux admin tool checks what the Windows one publishes.
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON >/dev/null
fi
cmake --build build -j "$jobs" --target launcher-admin

# A Wine prefix of our own, console programs only; one wine server kept
# running for the whole stage (each program then starts in a fraction of a second).
# No debugger for a program that crashes on purpose (it would hold the test's
# output open until the time limit): the process just ends, as on Windows
# without one.
# winemenubuilder, which Wine runs for every .lnk written, is off: the tests'
# links get no menu entries on this machine, and no helper of Wine's outlives
# the test that wrote them.
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
export WINEARCH=win64
# A new prefix: wineboot leaves its wine server running for a few seconds;
# the persistent one can start only after it has gone.
[[ -f $WINEPREFIX/system.reg ]] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine's own services start with the first program and keep its output open:
# start them here, away from the pipes through which CTest lists the tests.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
# Likewise the desktop (explorer.exe /desktop): it starts with the first program
# that makes a window (a COM apartment, a shell call) and keeps that program's
# standard error open while any program uses the desktop, which with tests
# started one after another is the rest of the run: CTest then waits for that
# test's output until its time limit. Start it here with no output, held open
# by an explorer window until the wine server ends with the stage.
wine explorer.exe </dev/null >/dev/null 2>&1 &
desktop_up() {
  local pid
  for pid in $(pgrep -f 'explorer.exe /desktop'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
for _ in $(seq 300); do desktop_up && break; sleep 0.2; done
desktop_up || { echo "Wine's desktop did not start" >&2; exit 1; }

# The helper servers of the network tests run on the Linux side of loopback
# (Wine's programs share it): a SOCKS5 proxy, a TLS server whose
# certificate nobody trusts and two whose authorities a test trusts. The
# tests find their ports in the environment.
helpers=()
stop_helpers() { for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true; }
trap stop_helpers EXIT
# A port above the ones the system hands out for outgoing connections.
free_port() { shuf -i 20000-31999 -n 1; }
tls_dir=build-windows/untrusted-tls
mkdir -p "$tls_dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$tls_dir/key.pem" -out "$tls_dir/cert.pem" >/dev/null 2>&1
LAUNCHER_TEST_SOCKS5_PORT=$(free_port)
microsocks -i 127.0.0.1 -p "$LAUNCHER_TEST_SOCKS5_PORT" >/dev/null 2>&1 &
helpers+=($!)
LAUNCHER_TEST_UNTRUSTED_TLS_PORT=$(free_port)
openssl s_server -quiet -www -accept "127.0.0.1:$LAUNCHER_TEST_UNTRUSTED_TLS_PORT" \
  -cert "$tls_dir/cert.pem" -key "$tls_dir/key.pem" >/dev/null 2>&1 </dev/null &
helpers+=($!)
# Two TLS servers whose certificates (for localhost: this libcurl matches no
# IP address in a certificate when it checks one itself) come from two
# authorities: a project's own, trusted through its CA file, and one the test
# adds to the user's trusted roots, which must stay trusted beside the file.
for ca in own system; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Launcher Test $ca CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$tls_dir/$ca-ca-key.pem" -out "$tls_dir/$ca-ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$tls_dir/$ca-key.pem" \
    -out "$tls_dir/$ca.csr" >/dev/null 2>&1
  openssl x509 -req -in "$tls_dir/$ca.csr" -CA "$tls_dir/$ca-ca.pem" -CAkey "$tls_dir/$ca-ca-key.pem" \
    -CAcreateserial -days 1 -out "$tls_dir/$ca.pem" \
    -extfile <(printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n') >/dev/null 2>&1
done
LAUNCHER_TEST_OWN_CA_TLS_PORT=$(free_port)
node tests/windows/tls-server.mjs "$tls_dir/own.pem" "$tls_dir/own-key.pem" "$LAUNCHER_TEST_OWN_CA_TLS_PORT" &
helpers+=($!)
LAUNCHER_TEST_SYSTEM_CA_TLS_PORT=$(free_port)
node tests/windows/tls-server.mjs "$tls_dir/system.pem" "$tls_dir/system-key.pem" "$LAUNCHER_TEST_SYSTEM_CA_TLS_PORT" &
helpers+=($!)
LAUNCHER_TEST_OWN_CA_FILE="Z:$(realpath "$tls_dir/own-ca.pem")"
LAUNCHER_TEST_SYSTEM_CA_FILE="Z:$(realpath "$tls_dir/system-ca.pem")"
export LAUNCHER_TEST_SOCKS5_PORT LAUNCHER_TEST_UNTRUSTED_TLS_PORT LAUNCHER_TEST_OWN_CA_TLS_PORT LAUNCHER_TEST_OWN_CA_FILE \
  LAUNCHER_TEST_SYSTEM_CA_TLS_PORT LAUNCHER_TEST_SYSTEM_CA_FILE

echo "== Windows (Wine): unit and integration tests"
ctest --preset windows -j "$jobs"
echo "== Windows (Wine): launcher-admin.exe sync and publish"
LAUNCHER_BINARY_DIR=$PWD/build LAUNCHER_SOURCE_DIR=$PWD LAUNCHER_WINDOWS_BINARY_DIR=$PWD/build-windows \
  bash tests/windows/admin_wine_test.sh
echo "== Windows (Wine + Xvfb): launcher.exe with the WebView2 test double"
LAUNCHER_BINARY_DIR=$PWD/build LAUNCHER_SOURCE_DIR=$PWD LAUNCHER_WINDOWS_BINARY_DIR=$PWD/build-windows \
  bash tests/windows/launcher_wine_test.sh
echo "== Windows (Wine, fresh prefix): signed programs, the installer and its uninstaller"
LAUNCHER_BINARY_DIR=$PWD/build LAUNCHER_SOURCE_DIR=$PWD LAUNCHER_WINDOWS_BINARY_DIR=$PWD/build-windows \
  bash tests/windows/installer_wine_test.sh
echo "== scripts/release.sh end to end (Release builds for Linux and Windows, signed, published)"
LAUNCHER_BINARY_DIR=$PWD/build LAUNCHER_SOURCE_DIR=$PWD LAUNCHER_WINDOWS_BINARY_DIR=$PWD/build-windows \
  LAUNCHER_JOBS=$jobs bash tests/windows/release_script_test.sh
echo "Windows test sources not built, with the reason:"
sed 's/^/  /' build-windows/windows-skipped-tests.txt
echo "== Windows stage: $((SECONDS - start)) s"
