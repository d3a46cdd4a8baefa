#!/usr/bin/env bash
# Runs every test: the formatting check (scripts/format.sh), a -Werror build with all tests (unit, integration, e2e, page),
# an ASan + UBSan build and a ThreadSanitizer build, each running the unit
# and integration tests, the Windows build with its tests under Wine
# (scripts/test-windows.sh), and the Debian packages installed into a clean
# Debian 12 root (scripts/test-deb.sh). The trees and options are
# CMakePresets.json's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

echo "== Formatting"
bash scripts/format.sh --check

jobs=$(nproc)
for preset in release asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== ASan + UBSan: unit and integration tests"
ctest --preset asan -j "$jobs"
echo "== ThreadSanitizer: unit and integration tests"
# The tsan test preset's TSAN_OPTIONS: the Debian libraries (cpp-httplib,
# libcurl, OpenSSL) are not instrumented, and their inline atomics and
# function-local statics are invisible to the tool, so their own copies
# (memcpy, send) on other threads look raced. ignore_interceptors_accesses
# leaves the accesses made inside interceptors unchecked; every access of the
# instrumented code, and all synchronisation, is still seen.
tsan_start=$SECONDS
ctest --preset tsan -j "$jobs"
echo "== ThreadSanitizer stage: $((SECONDS - tsan_start)) s"
echo "== All tests"
ctest --preset release -j "$jobs"
# The Windows build, its tests under Wine.
LAUNCHER_DEPS_INSTALLED=1 bash scripts/test-windows.sh
# The Debian packages: lintian, a clean Debian 12 root, the installed launcher's window.
echo "== Debian packages"
bash scripts/test-deb.sh
