#!/usr/bin/env bash
# Runs every test: a -Werror build with all tests (unit, integration, e2e, page),
# an ASan + UBSan build and a ThreadSanitizer build, each running the unit
# and integration tests, the Windows build with its tests under Wine
# (scripts/test-windows.sh), and the Debian packages installed into a clean
# Debian 12 root (scripts/test-deb.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=ON -DLAUNCHER_WERROR=ON \
  -DLAUNCHER_BUILD_GUI=OFF >/dev/null
cmake --build build-asan -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_TSAN=ON -DLAUNCHER_WERROR=ON \
  -DLAUNCHER_BUILD_GUI=OFF >/dev/null
cmake --build build-tsan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== ASan + UBSan: unit and integration tests"
ctest --test-dir build-asan -L 'unit|integration' -j "$jobs" --output-on-failure --timeout 300
echo "== ThreadSanitizer: unit and integration tests"
# The Debian libraries (cpp-httplib, libcurl, OpenSSL) are not instrumented:
# their inline atomics and function-local statics are invisible to the tool,
# so their own copies (memcpy, send) on other threads look raced. Accesses
# made inside interceptors are not checked; every access of the instrumented
# code, and all synchronisation, still is.
TSAN_OPTIONS="halt_on_error=1 ignore_interceptors_accesses=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan -L 'unit|integration' -j "$jobs" --output-on-failure --timeout 300
echo "== All tests"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
# The Windows build, its tests under Wine.
LAUNCHER_DEPS_INSTALLED=1 bash scripts/test-windows.sh
# The Debian packages: lintian, a clean Debian 12 root, the installed launcher's window.
echo "== Debian packages"
bash scripts/test-deb.sh
