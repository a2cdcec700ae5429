#!/usr/bin/env bash
# A short corvane run under valgrind's memcheck: 20 frames in the headless
# build (what ./test.sh or scripts/build.sh builds), writing a PNG frame and
# a WAV file, so that the whole path from the program's packets to the
# picture and the sound is checked. A read of bytes never written or any
# other report ends the run with a failure. Installs valgrind when it is
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo valgrind
scripts/build.sh demo >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind -q --track-origins=yes --error-exitcode=99 build/app/corvane --frames 20 --headless \
  --png "$out/png" --png-frames 20 --wav "$out/run.wav"
echo "valgrind-test: a 20-frame corvane run with PNG and WAV output passed under memcheck"
