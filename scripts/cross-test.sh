#!/usr/bin/env bash
# Corvane on other processors.
# Usage: cross-test.sh aarch64|mipsel [cmake arguments...]
#        cross-test.sh ee
#   aarch64, mipsel: installs Debian's cross compiler, qemu-user and the
#   target's libraries (multiarch), builds everything but the benchmarks
#   into build-ARCH/ with cmake/ARCH-linux-gnu.cmake and runs the whole
#   test suite under qemu, golden frames included.
#   ee: compiles every program source (demo/ vu0math/ gs/ texture/ sif/
#   iop/) for the console's CPU (R5900, 32-bit ABI, single-precision FPU)
#   with the project's warnings as errors. Compile only: nothing here runs
#   EE code, and a bootable console build is another matter.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs the packages that are not installed yet.
install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
}

# The warning flags of the top CMakeLists.txt, so that the EE check stays
# as strict as the host build.
project_warnings() {
  grep -o -- '-W[a-z-]*' <(grep '^add_compile_options(.*-Wall' CMakeLists.txt)
}

ee_check() {
  install g++-mipsel-linux-gnu
  local warnings sources=() f failed=0
  mapfile -t warnings < <(project_warnings)
  [ ${#warnings[@]} -gt 0 ] || { echo "no warning flags found in CMakeLists.txt" >&2; exit 1; }
  for f in demo/*.cpp vu0math/*.cpp gs/*.cpp texture/*.cpp sif/*.cpp iop/*.cpp; do sources+=("$f"); done
  for f in "${sources[@]}"; do
    mipsel-linux-gnu-g++ -std=c++20 -O2 -march=r5900 -mabi=32 -msingle-float -mhard-float -ffp-contract=off \
      "${warnings[@]}" -Werror -I. -c "$f" -o /dev/null || { echo "FAILED: $f"; failed=$((failed + 1)); }
  done
  echo "$((${#sources[@]} - failed)) of ${#sources[@]} program sources compile for the EE (-march=r5900 -mabi=32 -msingle-float)"
  [ "$failed" -eq 0 ]
}

# Tests start the programs they test (corvane, the tools) themselves, so
# the kernel must hand target executables to qemu: binfmt_misc does.
enable_binfmt() {
  local qemu=$1 dir=/proc/sys/fs/binfmt_misc
  [ -e "$dir/$qemu" ] && return 0
  mountpoint -q "$dir" || as_root mount -t binfmt_misc binfmt_misc "$dir"
  [ -e "$dir/$qemu" ] || as_root sh -c "cat /usr/lib/binfmt.d/$qemu.conf > $dir/register"
  [ -e "$dir/$qemu" ] || { echo "could not register $qemu with binfmt_misc" >&2; exit 1; }
}

suite() {
  local arch=$1 debarch=$2
  shift 2
  local triple=$arch-linux-gnu build=build-$arch
  if ! dpkg --print-foreign-architectures | grep -qx "$debarch"; then
    as_root dpkg --add-architecture "$debarch"
    as_root apt-get update -qq
  fi
  # Multiarch libraries must be at the host's versions. Debian 12 keeps no
  # security updates for mipsel, so once the host's C library has one, the
  # mipsel libraries cannot be installed beside it.
  local host_libc target_libc
  host_libc=$(dpkg-query -W -f='${Version}' "libc6:$(dpkg --print-architecture)")
  target_libc=$(apt-cache policy "libc6:$debarch" | sed -n 's/ *Candidate: //p')
  if [ "$host_libc" != "$target_libc" ]; then
    echo "cannot install $debarch libraries beside this host's: libc6 $host_libc here, $target_libc for $debarch" >&2
    exit 1
  fi
  # The host's tools that tests run (ffmpeg, Xvfb), and the target's
  # libraries.
  install cmake ninja-build pkg-config libcli11-dev ffmpeg xvfb xdotool "g++-$triple" qemu-user qemu-user-binfmt \
    "libc6:$debarch" "libpng-dev:$debarch" "zlib1g-dev:$debarch" "libimagequant-dev:$debarch" \
    "libopenmpt-dev:$debarch" "libsdl2-dev:$debarch" "libgtest-dev:$debarch"
  enable_binfmt "qemu-$arch"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_TESTS=ON -DCORVANE_BENCHMARKS=OFF "$@" >/dev/null
  ninja -C "$build"
  # Emulated, the window test's timing is at the mercy of the machine's
  # load; what fails beside other tests gets one more run alone.
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" && return 0
  echo "Running the failed tests again, one at a time:"
  ctest --test-dir "$build" --output-on-failure --rerun-failed
}

case "${1:-}" in
  aarch64) shift; suite aarch64 arm64 "$@" ;;
  mipsel) shift; suite mipsel mipsel "$@" ;;
  ee) ee_check ;;
  *) echo "usage: $0 aarch64|mipsel [cmake arguments...] | ee" >&2; exit 2 ;;
esac
