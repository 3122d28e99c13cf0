#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the
# project need, when any is missing.
set -euo pipefail

packages=(build-essential cmake ninja-build clang libclang-rt-14-dev tmux
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
          qt6-base-dev libgl-dev xvfb xauth fonts-wqy-microhei fonts-liberation binutils util-linux
          clang-format clang-tidy pkgconf dpkg-dev)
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
