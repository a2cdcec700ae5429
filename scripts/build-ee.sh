#!/usr/bin/env bash
# Builds the demo as a console executable, build/ee/corvane.elf: the
# program's libraries and the kernel's EE form (kernel/ee/) compiled by
# Debian's cross compiler for the R5900 and linked by our own linker
# script. Installs the cross compiler when it is missing. Arguments go to
# cmake (e.g. -DCORVANE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh ee
cmake -S kernel/ee -B build/ee -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/kernel/ee/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C build/ee
echo "build/ee/corvane.elf: $(stat -c %s build/ee/corvane.elf) bytes"
