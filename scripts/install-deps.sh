#!/usr/bin/env bash
# Installs the Debian packages Corvane needs, when any of them is missing:
# every script that builds installs through this one.
# Usage: install-deps.sh [demo|all|web|web-test|ee|fuzz|aarch64|mipsel] [PACKAGE...]
#   demo: what building corvane and running it in a window needs.
#   all (default): also the test suite, the benchmarks and recording
#   (ffmpeg makes --record work and lets the suite check recordings; xvfb
#   and xdotool drive the window test), and the cross compiler that builds
#   the console executable the suite runs.
#   ee: what scripts/build-ee.sh needs (the cross compiler).
#   web: what web.sh needs to build the page (dpkg-dev unpacks
#   libopenmpt's source package).
#   web-test: what the page's test needs besides: node and Chromium.
#   fuzz: what scripts/fuzz-test.sh needs (clang with libFuzzer and the
#   sanitizers' runtimes).
#   aarch64, mipsel: what scripts/cross-test.sh needs on this machine: the
#   target's architecture known to dpkg, Debian's cross compiler, qemu-user
#   and the tools the tests start (ffmpeg, Xvfb, xdotool).
#   PACKAGE...: more packages to install with the set (cross-test.sh names
#   the target's libraries so, as PACKAGE:ARCH).
set -euo pipefail
what=${1:-all}
[ $# -gt 0 ] && shift

packages=(g++ cmake ninja-build pkg-config libpng-dev libimagequant-dev libsdl2-dev libopenmpt-dev libcli11-dev)
architecture=
case "$what" in
  demo) ;;
  web) packages=(cmake ninja-build emscripten nodejs dpkg-dev python3) ;;
  web-test) packages=(nodejs python3 chromium) ;;
  all) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool ffmpeg g++-mipsel-linux-gnu python3 python3-pil) ;;
  ee) packages=(cmake ninja-build g++-mipsel-linux-gnu) ;;
  fuzz) packages+=(clang libclang-rt-dev) ;;
  aarch64 | mipsel)
    [ "$what" = aarch64 ] && architecture=arm64 || architecture=mipsel
    packages=(cmake ninja-build pkg-config libcli11-dev ffmpeg xvfb xdotool "g++-$what-linux-gnu" qemu-user qemu-user-binfmt) ;;
  *) echo "usage: $0 [demo|all|web|web-test|ee|fuzz|aarch64|mipsel] [PACKAGE...]" >&2; exit 2 ;;
esac
packages+=("$@")

# apt-get.sh waits while another apt holds the lock.
apt_get=$(dirname "$0")/apt-get.sh
update=
if [ -n "$architecture" ] && ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
  echo "Adding the $architecture architecture to dpkg"
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture "$architecture"; else sudo dpkg --add-architecture "$architecture"; fi
  update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ -z "$update" ] && exit 0

"$apt_get" update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
"$apt_get" install -y -qq --no-install-recommends "${missing[@]}"
