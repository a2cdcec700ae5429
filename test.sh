#!/usr/bin/env bash
# Installs what is missing, builds everything (the preset default, reusing
# what ./demo.sh built) and runs the test suite (the test preset default).
# Arguments go to cmake, e.g. -DCORVANE_WERROR=ON to treat warnings as
# errors.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh all "$@"
ctest --preset default -j"$(nproc)"
