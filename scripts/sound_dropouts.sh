#!/usr/bin/env bash
# Fields of silence the window plays where the machine falls behind the
# sound card, per minute, for one or more corvane executables run side by
# side (so that they share the machine's load) on a virtual X display with
# SDL's dummy audio driver, whose thread takes the sound at the card's
# rate. Load the machine first to see dropouts, e.g. `stress-ng --cpu 4`.
# Needs xvfb.
# Usage: scripts/sound_dropouts.sh FRAMES CORVANE...
set -euo pipefail
frames=$1
shift
. "$(dirname "$0")/virtual_display.sh"

pids=()
for i in $(seq $#); do
  exe=${!i}
  ( start=$(date +%s%N)
    "$exe" --frames "$frames" --scale 50 >"$work/$i.txt" 2>&1 </dev/null
    echo "elapsed $(($(date +%s%N) - start))" >>"$work/$i.txt" ) &
  pids+=($!)
done
wait "${pids[@]}"
for i in $(seq $#); do
  silent=$(sed -n 's/^corvane: \([0-9]*\) fields of silence.*/\1/p' "$work/$i.txt")
  ns=$(sed -n 's/^elapsed //p' "$work/$i.txt")
  awk -v exe="${!i}" -v n="${silent:-0}" -v ns="$ns" -v f="$frames" 'BEGIN {
    printf "%s: %d frames in %.1f s, %d fields of silence (%.1f per minute)\n", exe, f, ns / 1e9, n, n * 60e9 / ns }'
done
