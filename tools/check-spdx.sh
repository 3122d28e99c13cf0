#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every tracked source file (C and C++, CMake, shell, Python, the configure
# templates and the packaging's scripts) names its licence on its first
# line, or on the line after `#!`.
# Usage: tools/check-spdx.sh [REPO_DIR]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
tag='SPDX-License-Identifier: MIT'
missing=0
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  case "$f" in
    *.c | *.cpp | *.h | *.hpp | *.cmake | *.in | */CMakeLists.txt | CMakeLists.txt | *.sh | *.py | \
      debian/rules) ;;
    *) head -c 2 "$f" | grep -q '^#!' || continue ;;
  esac
  first=$(head -n 2 "$f")
  if head -n 1 "$f" | grep -q '^#!'; then
    line=$(sed -n 2p <<<"$first")
  else
    line=$(sed -n 1p <<<"$first")
  fi
  if ! grep -qF "$tag" <<<"$line"; then
    echo "no '$tag' at the top of $f" >&2
    missing=$((missing + 1))
  fi
done < <(if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then git ls-files -z; else
  find . \( -path './build*' -o -path ./.git -o -path './obj-*' \) -prune -o -type f -printf '%P\0'; fi)
[ "$missing" -eq 0 ] || { echo "check-spdx: $missing files without the licence line" >&2; exit 1; }
echo "check-spdx: every source file names its licence"
