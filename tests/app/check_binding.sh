#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program imports from the library only the names it declares, binds
# them when it is loaded, and does not start when the library is missing.
set -euo pipefail
program=$1 library=$2 allowed=$3

defined=$(nm -D --defined-only "$library" | awk '{print $3}' | sort -u)
imported=$(nm -D --undefined-only "$program" | awk '{print $2}' | sort -u)
from_library=$(comm -12 <(echo "$defined") <(echo "$imported"))
unexpected=$(comm -23 <(echo "$from_library") <(grep -v '^#' "$allowed" | sort -u))
if [ -n "$unexpected" ]; then
  echo "imports not declared by the program: $unexpected"
  exit 1
fi
echo "imports from the library: $(echo $from_library)"

readelf -d "$program" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || { echo "not bound at load time"; exit 1; }
readelf -d "$program" | grep -q "NEEDED.*$(basename "$(readlink -f "$library")" | sed 's/\.so.*//')" ||
  { echo "the library is not a load-time dependency"; exit 1; }

# A copy of the program whose library search path leads nowhere (the path
# is overwritten in place with as many slashes).
copy=$(mktemp)
trap 'rm -f "$copy"' EXIT
runpath=$(readelf -d "$program" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
RUNPATH=$runpath perl -0777 -pe 'my $p = $ENV{RUNPATH}; s/\Q$p\E/"\/" x length($p)/e if length $p' \
  "$program" >"$copy"
chmod +x "$copy"
if output=$(QT_QPA_PLATFORM=offscreen timeout 20 "$copy" 2>&1); then
  echo "started without the library"
  exit 1
fi
grep -q 'libKorvane.*cannot open shared object' <<<"$output" || { echo "unexpected failure: $output"; exit 1; }
echo "without the library: $output"
