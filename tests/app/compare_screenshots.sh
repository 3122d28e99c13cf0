#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the three pages as tools/screenshot.sh renders them with
# reference renderings REFDIR/ref0.png, ref1.png and ref2.png, the clock of
# the status line blanked in both; prints the number of differing pixels per
# page (ImageMagick's absolute error) and fails if any page differs.  The
# tag pages run their loops for a while, so a count in a list may differ
# from run to run: that shows in the page's figure.
# Usage: tests/app/compare_screenshots.sh REFDIR [BUILD]
set -euo pipefail
refdir=$1
build=${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clock='rectangle 0,650 70,669'
status=0
for page in 0 1 2; do
  QT_QPA_PLATFORM=offscreen "$build/app/korvane-screenshot" "$work/now$page.png" "$page" >/dev/null 2>&1
  convert "$refdir/ref$page.png" -fill black -draw "$clock" "$work/ref$page.png"
  convert "$work/now$page.png" -fill black -draw "$clock" "$work/new$page.png"
  differing=$(compare -metric AE "$work/ref$page.png" "$work/new$page.png" null: 2>&1 || true)
  echo "page $page: $differing pixels differ"
  [ "$differing" = 0 ] || status=1
done
exit $status
