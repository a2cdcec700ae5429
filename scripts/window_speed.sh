#!/usr/bin/env bash
# Fast-forward in a window against the same run headless, one after the
# other on a virtual X display (Xvfb) with SDL's dummy audio: frames per
# second of each and their ratio. While fast the window does not listen, so
# the machine only keeps the song's place, as a headless run without --wav
# does. Needs xvfb.
# Usage: scripts/window_speed.sh [CORVANE] [FRAMES]
set -euo pipefail
corvane=$(realpath "${1:-build/app/corvane}")
frames=${2:-3000}
. "$(dirname "$0")/virtual_display.sh"

# Wall-clock and processor seconds of a run of corvane.
run() {
  local TIMEFORMAT='%R %U %S'
  { time "$corvane" "$@" >/dev/null 2>&1 </dev/null; } 2>&1
}

read -r h_wall h_user h_sys < <(run --headless --frames "$frames")
read -r s_wall s_user s_sys < <(run --headless --frames "$frames" --wav "$work/sound.wav")
read -r w_wall w_user w_sys < <(run --fast --frames "$frames")
report() {
  awk -v what="$1" -v n="$frames" -v wall="$2" -v cpu="$(awk "BEGIN { print $3 + $4 }")" 'BEGIN {
    printf "%-26s %6.2f s, %4.0f frames/s, %6.2f s of processor time\n", what, wall, n / wall, cpu }'
}
echo "$frames frames:"
report "headless" "$h_wall" "$h_user" "$h_sys"
report "headless with the sound" "$s_wall" "$s_user" "$s_sys"
report "window --fast" "$w_wall" "$w_user" "$w_sys"
awk -v h="$h_wall" -v s="$s_wall" -v w="$w_wall" 'BEGIN {
  printf "the window runs at %.2f of the headless speed, %.2f of the headless speed with the sound\n", h / w, s / w }'
