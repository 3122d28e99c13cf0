#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes what a Windows user installs from the cross builds: a zip and an
# installer (NSIS) with the same folder in them:
#   bin/       Korvane.dll, korvane++.dll, korvane.exe (64-bit)
#   lib/       Korvane.lib, korvane++.lib and their .def files (64-bit)
#   include/   Korvane.h, korvane_version.h, the C++ API's korvane/*.hpp
#   lib/cmake/Korvane, lib/pkgconfig  the CMake package and pkg-config files
#   x86/       the 32-bit Korvane.dll, Korvane.lib and Korvane.def
#   LICENSE.txt, README-windows.txt
# The DLLs and korvane.exe are stripped; their debug information, if the
# build had any, goes to a zip of its own (.debug files, which gdb finds
# through the link each stripped file keeps).
#
# Usage: packaging/windows/make-packages.sh WIN64_BUILD WIN32_BUILD OUT_DIR
# Writes OUT_DIR/korvane-VERSION-windows.zip, OUT_DIR/korvane-VERSION-setup.exe
# and OUT_DIR/korvane-VERSION-windows-debug.zip and prints their three paths.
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

exported() {
  objdump -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p'
}
# Korvane.def as Microsoft's lib /def:Korvane.def /machine:x64 or x86 takes
# it: the names a program built with Microsoft's compiler imports, the
# variables marked DATA.  On x86 a standard-call C name is given with its
# argument size (Name@N), which binds the caller's _Name@N to the DLL's
# plain Name.  GCC's C++ names are for MinGW programs, whose import library
# Korvane.lib is beside it.
msvc_def() {  # DLL x64|x86
  echo "LIBRARY Korvane.dll"
  echo "EXPORTS"
  exported "$1" | while read -r export; do
    case $export in _Z*) continue ;; esac
    entry=$export
    if [ "$2" = x86 ] && [[ $export != [?_]* ]] && [ "$export" != nKorvane ]; then
      entry=$(sed -n "s/^  $export = \($export@[0-9]*\)$/\1/p" "$root/lib/Korvane-i686.def")
      [ -n "$entry" ] || { echo "make-packages: no argument size for $export" >&2; exit 1; }
    fi
    case $export in nKorvane | '?nKorvane@@3HA') entry="$entry DATA" ;; esac
    echo "  $entry"
  done
}

mkdir -p "$stage"/{bin,lib,include/korvane,x86}
cp "$win64"/bin/{Korvane.dll,korvane++.dll,korvane.exe} "$stage/bin/"
cp "$win64"/lib/Korvane.lib "$win64/cpp/korvane++.lib" "$stage/lib/"
msvc_def "$win64/bin/Korvane.dll" x64 >"$stage/lib/Korvane.def"
# The C++ API's linker writes no .def: its export table is the list.
{
  echo "LIBRARY \"korvane++.dll\""
  echo "EXPORTS"
  objdump -p "$win64/bin/korvane++.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] /    /p'
} >"$stage/lib/korvane++.def"
grep -q '^    _Z' "$stage/lib/korvane++.def" || { echo "make-packages: korvane++.dll exports nothing" >&2; exit 1; }
cp "$win32"/bin/Korvane.dll "$win32"/lib/Korvane.lib "$stage/x86/"
msvc_def "$win32/bin/Korvane.dll" x86 >"$stage/x86/Korvane.def"

# The CMake package and pkg-config files of an install of the 64-bit build,
# the pkg-config ones made relative to where the folder is unpacked.
cmake --install "$win64" --prefix "$work/installed" >/dev/null
need "$work/installed/lib/cmake/Korvane/KorvaneConfig.cmake" "$work/installed/lib/pkgconfig/korvane.pc"
cp -r "$work/installed/lib/cmake" "$work/installed/lib/pkgconfig" "$stage/lib/"
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|; s|^libdir=.*|libdir=${prefix}/lib|;
        s|^includedir=.*|includedir=${prefix}/include|' "$stage"/lib/pkgconfig/*.pc

# Debug information apart, each file keeping a link to its own.
symbols=$work/symbols/$name-debug
mkdir -p "$symbols"/{bin,x86}
for f in bin/Korvane.dll bin/korvane++.dll bin/korvane.exe x86/Korvane.dll; do
  case $f in x86/*) tools=i686-w64-mingw32 ;; *) tools=x86_64-w64-mingw32 ;; esac
  "$tools-objcopy" --only-keep-debug "$stage/$f" "$symbols/$f.debug"
  "$tools-strip" --strip-debug --strip-unneeded "$stage/$f"
  (cd "$symbols/$(dirname "$f")" && "$tools-objcopy" --add-gnu-debuglink="$(basename "$f").debug" "$stage/$f")
done
cp "$root/lib/include/Korvane.h" "$win64/lib/generated/korvane_version.h" "$stage/include/"
cp "$root"/cpp/include/korvane/*.hpp "$stage/include/korvane/"
# Notepad wants CR LF.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/g; s/\$/\r/" "$here/README-windows.txt" >"$stage/README-windows.txt"

rm -f "$out/$name.zip" "$out/$name-debug.zip"
(cd "$work" && zip -qr -X "$out/$name.zip" "$name")
(cd "$work/symbols" && zip -qr -X "$out/$name-debug.zip" "$name-debug")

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
echo "$out/$name-debug.zip"
