#!/usr/bin/env bash
# A short fuzzing run of the EE core's and the ELF loader's fuzz targets
# (or of the targets named): libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer, built with clang into build-fuzz/ (a
# build of its own). Each target starts from its seeds in fuzz/corpus/ and
# writes what it discovers to a scratch directory, never into the
# repository. Any crash or sanitizer report fails the run.
# Usage: fuzz-test.sh [seconds per target (default 30)] [targets...]
#   targets: elf_loader ee_core load_3ds iif_check sif_packet
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(elf_loader ee_core)
scripts/install-deps.sh fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
ninja -C build-fuzz "${targets[@]/%/_fuzz}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  if ! build-fuzz/fuzz/${t}_fuzz -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/" \
      "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
    tail -n 60 "$scratch/$t.log" >&2
    echo "fuzz-test: ${t}_fuzz failed (the input that did it is printed above)" >&2
    exit 1
  fi
  echo "${t}_fuzz: $(grep -E '^stat::number_of_executed_units' "$scratch/$t.log")"
done
echo "fuzz-test: ${targets[*]} ran ${seconds} s each without a crash"
