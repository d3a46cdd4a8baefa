#!/usr/bin/env bash
# Page tests: builds the compiled page when it is missing or older than one of its sources,
# then runs every tests/page/*.test.mjs against it in headless Chromium.
set -euo pipefail
root="${LAUNCHER_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
bin="${LAUNCHER_BINARY_DIR:-$root/build}"
page="$bin/frontend/user-index.html"

if [[ ! -d node_modules/playwright-core || ! -d node_modules/@fontsource/inter ]]; then
  echo "page tests: npm packages missing (run scripts/install-deps.sh)" >&2
  exit 1
fi
stale=0
[[ -f "$page" ]] || stale=1
for source in frontend/user/user-index.html frontend/user/*.js frontend/build.mjs; do
  [[ "$source" -nt "$page" ]] && stale=1
done
if ((stale)); then
  node frontend/build.mjs frontend/user/user-index.html "$page"
fi
export LAUNCHER_PAGE_FILE="$page"
exec node --test --test-concurrency=1 tests/page/*.test.mjs
