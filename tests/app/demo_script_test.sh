#!/usr/bin/env bash
# ./demo.sh without arguments and without a display it can reach (none set,
# a stale local one, a TCP one nobody listens on) renders 120 PNG frames to
# out/ and says why, instead of failing to open a window; so does it with
# arguments that ask for no output of their own (--region ntsc, --frames N). The build step is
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
# Arguments that ask for no output of their own get the PNG frames too, with
# their own frame count; those that do (or ask for no run) are left alone.
png_height() { od -An -tu1 -j22 -N2 "$1" | awk '{print $1 * 256 + $2}'; }
cd "$work"
for case in "120 448|--region ntsc" "3 512|--frames 3 --region PAL" "2 512|--frames=2" "0 0|--wav sound.wav --frames 2" \
            "0 0|--help" "0 0|--png=pictures --frames 1"; do
  expected=${case%%|*} args=${case#*|}
  count=${expected% *} height=${expected#* }
  rm -rf out
  # shellcheck disable=SC2086
  env -u WAYLAND_DISPLAY -u DISPLAY ./demo.sh $args >out.txt 2>&1 || fail "'$args': exit status $?"
  if [ "$count" = 0 ]; then
    [ ! -e out ] || fail "'$args' asks for an output of its own, but out/ was made"
    continue
  fi
  grep -q "^No display: rendering $count frames to out/" out.txt || fail "'$args': no word of $count frames to out/"
  [ "$(ls out | grep -c '^frame_.*\.png$')" = "$count" ] || fail "'$args': not $count PNG files in out/"
  [ "$(png_height out/frame_00001.png)" = "$height" ] || fail "'$args': frames not $height lines high"
done
[ -s sound.wav ] && [ -s pictures/frame_00001.png ] || fail "the arguments' own outputs were not written"
echo "demo.sh renders PNG frames without a reachable display"
