#!/usr/bin/env bash
# Corvane on other processors.
# Usage: cross-test.sh aarch64|mipsel [cmake arguments...]
#        cross-test.sh ee
#   aarch64, mipsel: installs Debian's cross compiler, qemu-user and the
#   target's libraries (aarch64: multiarch; mipsel: unpacked into
#   build-mipsel/sysroot), builds everything but the benchmarks
#   into build-ARCH/ (the preset ARCH: cmake/ARCH-linux-gnu.cmake) and runs
#   the whole test suite under qemu (the test preset ARCH), golden frames
#   included.
#   ee: builds the console executable (scripts/build-ee.sh, into
#   build/ee/corvane.elf) with the project's warnings as errors; the host
#   suite (./test.sh) runs it on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

ee_build() {
  scripts/build-ee.sh -DCORVANE_WERROR=ON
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

# The target's libraries unpacked into a directory of their own, for a
# target whose packages cannot be installed beside the host's: Debian 12
# keeps no security updates for mipsel, so once the host's C library has
# one, multiarch refuses the mipsel libraries. The C and C++ run-time
# libraries are the cross compiler's own; the rest are the target's
# packages and every library they depend on, whatever their versions.
sysroot_libraries() {
  local debarch=$1 triple=$2 sysroot=$3
  local debs=$sysroot.debs stamp=$sysroot/.packages packages deb target link
  mapfile -t packages < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances "${target_dev_packages[@]/%/:$debarch}" |
    grep -E "^(lib[^:]*|zlib1g[^:]*|uuid-dev):$debarch\$" |
    grep -vE "^(libc6|libc6-dev|libc-dev-bin|libcrypt-dev|libnsl-dev|libtirpc-dev|libstdc\+\+6|libgcc-s1|libatomic1|libgomp1|libpkgconf3|libpython3.*|lib.*-bin):" |
    sort -u)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${packages[*]}" ]; then return 0; fi
  echo "Unpacking ${#packages[@]} $debarch packages into $sysroot"
  rm -rf "$sysroot" "$debs"
  mkdir -p "$sysroot/lib" "$debs"
  (cd "$debs" && apt-get download -qq -o APT::Sandbox::User="$(id -un)" "${packages[@]}")
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  cp -a "/usr/$triple/lib/." "$sysroot/lib/"
  # Links that name an absolute path mean the same path in the sysroot.
  while IFS= read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot" -type l -lname '/*')
  rm -rf "$debs"
  echo "${packages[*]}" >"$stamp"
}

suite() {
  local arch=$1 debarch=$2 libraries=$3
  shift 3
  local triple=$arch-linux-gnu build=build-$arch
  # The host's tools that tests run (ffmpeg, Xvfb), the cross compiler and
  # qemu, and the target's libraries: through multiarch, at the host's
  # versions, or else unpacked into the preset's sysroot.
  if [ "$libraries" = sysroot ]; then
    scripts/install-deps.sh "$arch"
    local sysroot=$PWD/$build/sysroot
    sysroot_libraries "$debarch" "$triple" "$sysroot"
    # Target programs that the tests start go through binfmt_misc, so qemu
    # learns the sysroot from the environment.
    export QEMU_LD_PREFIX=$sysroot
  else
    scripts/install-deps.sh "$arch" "libc6:$debarch" "${target_dev_packages[@]/%/:$debarch}"
  fi
  enable_binfmt "qemu-$arch"
  cmake --preset "$arch" "$@" >/dev/null
  cmake --build --preset "$arch"
  # Emulated, the window test's timing is at the mercy of the machine's
  # load; what fails beside other tests gets one more run alone. A test
  # that passes then is named as flaky, so that the fault stays in sight.
  ctest --preset "$arch" -j"$(nproc)" && return 0
  local failed
  failed=$(cut -d: -f2 "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')
  echo "Running the failed tests again, one at a time: $failed"
  ctest --preset "$arch" --rerun-failed || return 1
  echo "FLAKY on $arch: failed beside other tests, passed alone: $failed"
}

# The development packages of the target's libraries that the build uses.
target_dev_packages=(libpng-dev zlib1g-dev libimagequant-dev libopenmpt-dev libsdl2-dev libgtest-dev)

case "${1:-}" in
  aarch64) shift; suite aarch64 arm64 multiarch "$@" ;;
  mipsel) shift; suite mipsel mipsel sysroot "$@" ;;
  ee) ee_build ;;
  *) echo "usage: $0 aarch64|mipsel [cmake arguments...] | ee" >&2; exit 2 ;;
esac
