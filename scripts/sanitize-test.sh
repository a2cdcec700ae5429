#!/usr/bin/env bash
# corvane under the memory checkers: the machine and the demo built with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ (a
# build of its own: the flags change every object), then the golden test
# (every golden frame and the sound, PAL and NTSC) and a corvane run
# writing PNG frames and a WAV file. Any report ends the run with a
# failure. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset sanitize "${launcher[@]}" "$@" >/dev/null
cmake --build --preset sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-sanitize/tests/golden_test
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build-sanitize/app/corvane --frames 120 --png "$out/png" --png-frames 1,89-91,120 --wav "$out/run.wav"
echo "sanitize-test: golden test and a 120-frame corvane run passed under ASan and UBSan"
