#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_structure.sh passes on the program as it is and fails on a copy of
# it with any one of the faults it is there to catch.
# Usage: tests/app/check_structure_test.sh APP_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/check_structure.sh" "$app" >/dev/null || { echo "the program itself fails the check"; exit 1; }

# Each case: a file of the copy and a line put after its first #include.
cases=(
  'pages/EpcMemory.cpp|#include "ReaderPage.h"'
  'pages/Iso6BData.cpp|#include "ui_EpcMemoryGroup.h"'
  'pages/ReaderInfo.cpp|#include "MainWindow.h"'
  'Session.cpp|#include "pages/EpcPage.h"'
  'MainWindow.cpp|#include "pages/EpcMemory.h"'
  'MainWindow.cpp|static const char *list = "ListView_EPC";'
  'CommandLog.cpp|extern int CurPortIndex;'
  'pages/ReaderPage.h|public:\n  int CmdResult = 0;'
)
status=0
for entry in "${cases[@]}"; do
  file=${entry%%|*} line=${entry#*|}
  rm -rf "$work/app"
  cp -r "$app" "$work/app"
  target="$work/app/$file"
  # Inside the class for a header, after the first include for a source.
  if [[ $file == *.h ]]; then
    sed -i "0,/^ private:/s//$(printf '%s' "$line" | sed 's/[&/]/\\&/g') \n private:/" "$target"
  else
    sed -i "0,/^#include.*/s//&\n$(printf '%s' "$line" | sed 's/[&/]/\\&/g')/" "$target"
  fi
  grep -qF "${line##*\\n}" "$target" || { echo "could not plant: $entry"; status=1; continue; }
  if "$here/check_structure.sh" "$work/app" >/dev/null 2>&1; then
    echo "not caught: $file with $line"
    status=1
  else
    echo "caught: $file with $line"
  fi
done
exit $status
