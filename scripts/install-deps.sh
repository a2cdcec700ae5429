#!/usr/bin/env bash
# Installs the Debian packages that building, testing and recording
# Corvane need, when any of them is missing (ffmpeg makes --record work and
# lets the suite check recordings; xvfb and xdotool drive the window test).
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libimagequant-dev
          libsdl2-dev libopenmpt-dev libcli11-dev xvfb xdotool ffmpeg)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
