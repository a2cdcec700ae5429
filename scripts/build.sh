#!/usr/bin/env bash
# Installs what is missing, then configures and builds Corvane into build/
# with a preset of CMakePresets.json.
# Usage: build.sh [demo|all] [cmake arguments...]
#   demo: the preset demo, the corvane executable and the asset tools
#   (iifconv, make_images, make_scene, make_mod, mod_to_wav); a first build
#   configures without the tests and benchmarks, so that their packages are
#   not needed, and a build already configured keeps them.
#   all (default): the preset default, everything, tests and benchmarks
#   included.
# Both build the same objects with the same flags, so `all` after `demo`
# compiles only what `demo` left out.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
[ $# -gt 0 ] && shift
case "$what" in
  demo) preset=demo ;;
  all) preset=default ;;
  *) echo "usage: $0 [demo|all] [cmake arguments...]" >&2; exit 2 ;;
esac
scripts/install-deps.sh "$what"
if [ "$preset" = demo ] && [ -f build/CMakeCache.txt ]; then
  [ $# -eq 0 ] || cmake -B build "$@" >/dev/null
else
  cmake --preset "$preset" "$@" >/dev/null
fi
cmake --build --preset "$preset"
