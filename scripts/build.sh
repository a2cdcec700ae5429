#!/usr/bin/env bash
# Configures Corvane into build/ and builds it.
# Usage: build.sh [demo|all] [cmake arguments...]
#   demo: the corvane executable and the asset tools (iifconv, make_images,
#   make_scene, make_mod, mod_to_wav); a first build configures without the
#   tests and benchmarks, so that their packages are not needed.
#   all (default): everything, tests and benchmarks included.
# Both build the same objects with the same flags, so `all` after `demo`
# compiles only what `demo` left out.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
[ $# -gt 0 ] && shift
scripts/install-deps.sh "$what"
if [ "$what" = demo ]; then
  parts=()
  [ -f build/CMakeCache.txt ] || parts=(-DCORVANE_TESTS=OFF -DCORVANE_BENCHMARKS=OFF)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${parts[@]}" "$@" >/dev/null
  ninja -C build corvane iifconv make_images make_scene make_mod mod_to_wav
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=ON -DCORVANE_BENCHMARKS=ON "$@" >/dev/null
  ninja -C build
fi
