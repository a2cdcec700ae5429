#!/usr/bin/env bash
# ./demo.sh without arguments and without a display it can reach (none set,
# a stale local one, a TCP one nobody listens on) renders 120 PNG frames to
# out/ and says why, instead of failing to open a window. The build step is
# stubbed: this checks the script's choice, with the corvane just built.
# Usage: demo_script_test.sh SOURCE_DIR CORVANE
set -uo pipefail
source_dir=$(realpath "$1")
corvane=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/out.txt" 2>/dev/null; exit 1; }

mkdir -p "$work/scripts" "$work/build/app"
ln -s "$source_dir/demo.sh" "$work/demo.sh"
ln -s "$corvane" "$work/build/app/corvane"
printf '#!/bin/sh\n' >"$work/scripts/build.sh"
chmod +x "$work/scripts/build.sh"

# A display number no X server here listens on.
n=987
while [ -e "/tmp/.X11-unix/X$n" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; do n=$((n + 1)); done

for display in "" ":$n" ":$n.0" "127.0.0.1:$n"; do
  rm -rf "$work/out"
  env -u WAYLAND_DISPLAY DISPLAY="$display" "$work/demo.sh" >"$work/out.txt" 2>&1 ||
    fail "DISPLAY='$display': exit status $?"
  if [ -z "$display" ]; then
    grep -q "^No display: rendering 120 frames to out/" "$work/out.txt" || fail "DISPLAY unset: no word of it"
  else
    grep -q "^The display $display does not answer: rendering 120 frames to out/" "$work/out.txt" ||
      fail "DISPLAY='$display': no word of the unreachable display"
  fi
  [ "$(ls "$work/out" | grep -c '^frame_.*\.png$')" = 120 ] || fail "DISPLAY='$display': not 120 PNG files in out/"
done
echo "demo.sh renders PNG frames without a reachable display"
