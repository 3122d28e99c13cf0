#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes what a Windows user installs from the cross builds: a zip and an
# installer (NSIS) with the same folder in them:
#   bin/       Korvane.dll, korvane++.dll, korvane.exe (64-bit)
#   lib/       Korvane.lib, korvane++.lib and their .def files (64-bit)
#   include/   Korvane.h, korvane_version.h, korvane/korvane.hpp
#   x86/       the 32-bit Korvane.dll, Korvane.lib and Korvane.def
#   LICENSE.txt, README-windows.txt
#
# Usage: packaging/windows/make-packages.sh WIN64_BUILD WIN32_BUILD OUT_DIR
# Writes OUT_DIR/korvane-VERSION-windows.zip and OUT_DIR/korvane-VERSION-setup.exe
# and prints their two paths.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: $0 WIN64_BUILD WIN32_BUILD OUT_DIR" >&2; exit 2; }
win64=$(cd "$1" && pwd)
win32=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)

version=$(sed -n 's/^#define KORVANE_VERSION_STRING "\(.*\)"$/\1/p' "$win64/lib/generated/korvane_version.h")
[ -n "$version" ] || { echo "make-packages: no version in $win64" >&2; exit 1; }
name=korvane-$version-windows
work=$(mktemp -d /tmp/korvane-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
stage=$work/$name

need() { for f; do [ -s "$f" ] || { echo "make-packages: no $f" >&2; exit 1; }; done; }
need "$win64"/bin/{Korvane.dll,korvane++.dll,korvane.exe} "$win64"/lib/{Korvane.lib,Korvane.def} \
     "$win64/cpp/korvane++.lib" "$win32/bin/Korvane.dll" "$win32"/lib/{Korvane.lib,Korvane.def}

mkdir -p "$stage"/{bin,lib,include/korvane,x86}
cp "$win64"/bin/{Korvane.dll,korvane++.dll,korvane.exe} "$stage/bin/"
cp "$win64"/lib/{Korvane.lib,Korvane.def} "$win64/cpp/korvane++.lib" "$stage/lib/"
# The C++ API's linker writes no .def: its export table is the list.
{
  echo "LIBRARY \"korvane++.dll\""
  echo "EXPORTS"
  objdump -p "$win64/bin/korvane++.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] /    /p'
} >"$stage/lib/korvane++.def"
grep -q '^    _Z' "$stage/lib/korvane++.def" || { echo "make-packages: korvane++.dll exports nothing" >&2; exit 1; }
cp "$win32"/bin/Korvane.dll "$win32"/lib/{Korvane.lib,Korvane.def} "$stage/x86/"
cp "$root/lib/include/Korvane.h" "$win64/lib/generated/korvane_version.h" "$stage/include/"
cp "$root/cpp/include/korvane/korvane.hpp" "$root/cpp/include/korvane/operations.hpp" "$stage/include/korvane/"
# Notepad wants CR LF.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/g; s/\$/\r/" "$here/README-windows.txt" >"$stage/README-windows.txt"

rm -f "$out/$name.zip"
(cd "$work" && zip -qr -X "$out/$name.zip" "$name")

# The installer copies and removes exactly the staged files, no folder
# wholesale: a user may have put files of their own beside them.
(
  cd "$stage"
  find . -mindepth 1 -type d | sort | while read -r d; do
    d=${d#./}
    echo "CreateDirectory \"\$INSTDIR\\${d//\//\\}\""
  done
  find . -type f | sort | while read -r f; do
    f=${f#./}
    dir=$(dirname "$f")
    [ "$dir" = . ] && dir= || dir="\\${dir//\//\\}"
    echo "SetOutPath \"\$INSTDIR$dir\""
    echo "File \"$stage/$f\""
  done
  echo "SetOutPath \"\$INSTDIR\""
) >"$work/install-files.nsh"
(
  cd "$stage"
  find . -type f | sort | while read -r f; do
    f=${f#./}
    echo "Delete \"\$INSTDIR\\${f//\//\\}\""
  done
  # Deepest first, and only when empty.
  find . -mindepth 1 -type d | sort -r | while read -r d; do
    d=${d#./}
    echo "RMDir \"\$INSTDIR\\${d//\//\\}\""
  done
) >"$work/uninstall-files.nsh"

makensis -V2 -NOCD -DVERSION="$version" -DOUTFILE="$out/korvane-$version-setup.exe" \
  -DINSTALL_FILES="$work/install-files.nsh" -DUNINSTALL_FILES="$work/uninstall-files.nsh" \
  -DLICENSE_FILE="$stage/LICENSE.txt" "$here/korvane.nsi" >"$work/makensis.log" ||
  { cat "$work/makensis.log" >&2; exit 1; }

echo "$out/$name.zip"
echo "$out/korvane-$version-setup.exe"
