#!/usr/bin/env bash
# Installs the Debian packages Corvane needs, when any of them is missing.
# Usage: install-deps.sh [demo|all|web|ee|fuzz]
#   demo: what building corvane and running it in a window needs.
#   all (default): also the test suite, the benchmarks and recording
#   (ffmpeg makes --record work and lets the suite check recordings; xvfb
#   and xdotool drive the window test), and the cross compiler that builds
#   the console executable the suite runs.
#   ee: what scripts/build-ee.sh needs (the cross compiler).
#   fuzz: what scripts/fuzz-test.sh needs (clang with libFuzzer and the
#   sanitizers' runtimes).
#   web: what web.sh needs to build the page and test it in Chromium
#   (dpkg-dev unpacks libopenmpt's source package).
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libpng-dev libimagequant-dev libsdl2-dev libopenmpt-dev libcli11-dev)
case "${1:-all}" in
  demo) ;;
  web) packages=(cmake ninja-build emscripten nodejs dpkg-dev python3 chromium) ;;
  all) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool ffmpeg g++-mipsel-linux-gnu) ;;
  ee) packages=(cmake ninja-build g++-mipsel-linux-gnu) ;;
  fuzz) packages+=(clang libclang-rt-dev) ;;
  *) echo "usage: $0 [demo|all|web|ee|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
# apt-get.sh waits while another apt holds the lock.
apt_get=$(dirname "$0")/apt-get.sh
"$apt_get" update -qq
"$apt_get" install -y -qq --no-install-recommends "${missing[@]}"
