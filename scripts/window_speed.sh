#!/usr/bin/env bash
# Fast-forward in a window against the same run headless, side by side on
# a virtual X display (Xvfb) with SDL's dummy audio: frames per second of
# each and their ratio. Needs xvfb.
# Usage: scripts/window_speed.sh [CORVANE] [FRAMES]
set -euo pipefail
corvane=$(realpath "${1:-build/app/corvane}")
frames=${2:-3000}
command -v Xvfb >/dev/null || { echo "needs Xvfb (apt-get install xvfb)" >&2; exit 2; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") SDL_AUDIODRIVER=dummy

# Wall-clock and processor seconds of a run of corvane.
run() {
  local TIMEFORMAT='%R %U %S'
  { time "$corvane" "$@" >/dev/null 2>&1 </dev/null; } 2>&1
}

read -r h_wall h_user h_sys < <(run --headless --frames "$frames")
read -r w_wall w_user w_sys < <(run --fast --frames "$frames")
awk -v n="$frames" -v hw="$h_wall" -v hc="$(awk "BEGIN { print $h_user + $h_sys }")" \
    -v ww="$w_wall" -v wc="$(awk "BEGIN { print $w_user + $w_sys }")" 'BEGIN {
  printf "%d frames: headless %.2f s (%.0f frames/s, %.2f s of processor time)\n", n, hw, n / hw, hc
  printf "%d frames: window --fast %.2f s (%.0f frames/s, %.2f s of processor time)\n", n, ww, n / ww, wc
  printf "the window runs at %.2f of the headless speed\n", hw / ww }'
