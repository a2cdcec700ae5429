#!/usr/bin/env bash
# Builds the demo as a console executable, build/ee/corvane.elf (the preset
# ee): the program's libraries and the kernel's EE form (kernel/console/)
# compiled by Debian's cross compiler for the R5900 and linked by our own
# linker script. Installs the cross compiler when it is missing. Arguments
# go to cmake (e.g. -DCORVANE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh ee
cmake --preset ee "$@" >/dev/null
cmake --build --preset ee
echo "build/ee/corvane.elf: $(stat -c %s build/ee/corvane.elf) bytes"
