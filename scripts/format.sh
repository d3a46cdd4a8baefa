#!/usr/bin/env bash
# Formats the C++ sources of src/, tests/ and bench/ in place with the
# repository's .clang-format. With --check nothing is changed: the files that
# differ from their formatted text are listed and the script fails.
# CLANG_FORMAT names another clang-format program (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CLANG_FORMAT:-clang-format}
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v "$tool" >/dev/null || { echo "$tool not found (Debian: apt-get install clang-format)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if ((check == 0)); then
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$(nproc)" "$tool" -i --style=file
  exit 0
fi
unformatted=0
for f in "${files[@]}"; do
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f"
    unformatted=$((unformatted + 1))
  fi
done
if ((unformatted > 0)); then
  echo "$unformatted file(s) differ from .clang-format; run scripts/format.sh" >&2
  exit 1
fi
echo "all ${#files[@]} files are formatted"
