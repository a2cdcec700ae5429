#!/usr/bin/env bash
# Installs what is missing, builds everything (the preset default, reusing
# what ./demo.sh built) and runs the test suite (the test preset default):
# the tests labelled fast first, then the rest.
# Arguments go to cmake, e.g. -DCORVANE_WERROR=ON to treat warnings as
# errors.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh all "$@"
# The fast gate first (tests/CMakeLists.txt labels), then the rest.
ctest --preset fast -j"$(nproc)"
ctest --preset default -LE '^fast$' -j"$(nproc)"
