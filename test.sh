#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh -DCORVANE_WERROR=ON
ctest --test-dir build --output-on-failure -j"$(nproc)"
