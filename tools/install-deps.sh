#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building, testing and running the
# project need, when any is missing.
set -euo pipefail

# Beside what Debian 12 minbase has (coreutils, findutils, grep, sed, mawk,
# gzip, perl-base, libc-bin's ldd, dpkg's dpkg-deb), every program that
# tools/run-tests.sh, tools/check-install.sh, tools/run-fuzz.sh and the test
# scripts call comes from one of these:
#   build-essential   cc, c++, make; gcc's libasan and libubsan
#   cmake             cmake, ctest
#   ninja-build       ninja
#   ccache            keeps compiled objects between runs of the test command
#   clang, libclang-rt-14-dev   the fuzz build (clang, libFuzzer)
#   clang-format, clang-tidy    formatting, run-clang-tidy
#   python3           run-clang-tidy's interpreter
#   binutils          nm, readelf, objdump, strip
#   dpkg-dev          dpkg-buildpackage, dpkg-architecture (tools/check-debian.sh)
#   debhelper, dh-python   debian/rules (dh, with dh_python3 for the Python module)
#   lintian           the packages' check (tools/check-debian.sh)
#   file              debhelper's dh_strip and dh_shlibdeps
#   pkgconf           pkg-config (the install check's consumer)
#   git               the tracked files the formatting check runs over
#   xvfb, xauth       xvfb-run (tools/run-demo.sh --xvfb)
#   tmux              a real terminal for the tool's live-table test
#   python3-dev, python3-pybind11   building the Python module (python/)
#   python3-pytest    the Python module's tests (tests/python/)
#   python3-mypy      the test that mypy sees the Python module's types
#   python3-serial    the hand-framed script the Python benchmark compares with
#   python3-pip, python3-setuptools, python3-wheel, python3-venv   the offline
#                     `pip wheel .` of the Python package and its fresh venv
#   libmosquitto-dev, libtomlplusplus-dev   building korvane-bridge (MQTT 5 client, TOML config)
#   mosquitto, mosquitto-clients   the bridge's tests: a real broker, mosquitto_sub/pub/passwd
#   openssl           the bridge's TLS test makes its certificates
#   systemd           systemd-analyze, which checks the bridge's unit (tools/check-bridge-unit.sh)
#   util-linux        prlimit, with which a bridge test fills the spool's disk
#   g++-aarch64-linux-gnu   the arm64 cross build (tools/check-arm64.sh), with
#                           its binutils (readelf) and arm64 C library
#   qemu-user         qemu-aarch64, which runs the arm64 programs and tests
#   g++-mingw-w64-x86-64-posix, g++-mingw-w64-i686-posix   the Windows cross
#                           builds (tools/check-windows.sh), with their binutils
#   wine64            runs the 64-bit Windows programs and tests
#   nsis, zip, unzip  the Windows installer (makensis) and zip, and reading
#                     the zip back (packaging/windows/make-packages.sh)
#   clang-tools-14, lld, llvm   clang-cl, lld-link and llvm-dlltool: a program
#                     built as Microsoft's toolchain builds it, linked through
#                     the zip's .def files (tools/check-windows.sh)
# GoogleTest for arm64 is built by tools/check-arm64.sh from the sources that
# libgtest-dev brings (/usr/src/googletest).
packages=(build-essential cmake ninja-build ccache clang libclang-rt-14-dev tmux
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
          qt6-base-dev libgl-dev xvfb xauth fonts-wqy-microhei fonts-liberation binutils util-linux
          clang-format clang-tidy python3 pkgconf dpkg-dev file git
          python3-dev python3-pybind11 python3-pytest python3-mypy python3-serial
          python3-pip python3-setuptools python3-wheel python3-venv
          debhelper dh-python lintian
          libmosquitto-dev libtomlplusplus-dev mosquitto mosquitto-clients openssl systemd
          g++-aarch64-linux-gnu qemu-user
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 nsis zip unzip
          clang-tools-14 lld llvm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "== installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
