#!/usr/bin/env bash
# corvane under the memory checkers: the machine and the demo built with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ (a
# build of its own: the flags change every object), then the golden test
# (every golden frame and the sound, PAL and NTSC), a corvane run writing
# PNG frames and a WAV file, and one stopped by a first Ctrl-C. Any report
# ends the run with a failure. Extra arguments go to cmake.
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
# A first Ctrl-C ends a run at the next frame, its outputs finished: 130.
build-sanitize/app/corvane --frames 100000 --png "$out/stop" --png-frames 30 --wav "$out/stop.wav" &
pid=$!
while kill -0 $pid 2>/dev/null && [ ! -e "$out/stop/frame_00030.png" ]; do sleep 0.2; done
kill -INT $pid
status=0
wait $pid || status=$?
[ $status -eq 130 ] || { echo "sanitize-test: corvane stopped by Ctrl-C exited with $status, not 130"; exit 1; }
echo "sanitize-test: golden test, a 120-frame corvane run and one stopped by Ctrl-C passed under ASan and UBSan"
