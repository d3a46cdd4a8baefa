#!/usr/bin/env bash
# The launcher's main job on a fresh machine: build everything and run it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
echo "demo: built. (The release demo arrives with the admin tool.)"
