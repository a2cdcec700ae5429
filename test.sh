#!/usr/bin/env bash
# Installs what is missing, builds everything (reusing what ./demo.sh
# built) and runs the test suite. Arguments go to cmake; CI adds
# -DCORVANE_WERROR=ON to treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh all "$@"
ctest --test-dir build --output-on-failure -j"$(nproc)"
