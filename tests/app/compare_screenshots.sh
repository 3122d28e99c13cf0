#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the three pages as tools/screenshot.sh renders them with
# reference renderings REFDIR/ref0.png, ref1.png and ref2.png, the clock of
# the status line blanked in both; prints the number of differing pixels per
# page (ImageMagick's absolute error) and fails if any page differs.  The
# tag pages run their loops for a while, so the sighting counts in their
# lists differ from run to run on a busy machine: the lists' "Times"
# columns are blanked too.
# Usage: tests/app/compare_screenshots.sh REFDIR [BUILD]
set -euo pipefail
refdir=$1
build=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clock='rectangle 0,650 70,669'
counts=('' 'rectangle 414,70 522,194' 'rectangle 508,70 785,475')
status=0
for page in 0 1 2; do
  QT_QPA_PLATFORM=offscreen "$build/app/korvane-screenshot" "$work/now$page.png" "$page" >/dev/null 2>&1
  masks=(-draw "$clock")
  [ -z "${counts[$page]}" ] || masks+=(-draw "${counts[$page]}")
  convert "$refdir/ref$page.png" -fill black "${masks[@]}" "$work/ref$page.png"
  convert "$work/now$page.png" -fill black "${masks[@]}" "$work/new$page.png"
  differing=$(compare -metric AE "$work/ref$page.png" "$work/new$page.png" null: 2>&1 || true)
  echo "page $page: $differing pixels differ"
  [ "$differing" = 0 ] || status=1
done
exit $status
