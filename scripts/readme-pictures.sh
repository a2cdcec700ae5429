#!/usr/bin/env bash
# Makes the README's pictures from the demo itself: docs/screenshot.png,
# TV frame 300 as corvane writes it (640x512), and docs/preview.gif, one
# whole revolution of the spin (TV frames 100 to 459, every second one, at
# 25 per second) from corvane's own lossless recording, at 4:3 and 320x240
# with 64 colours. After the flash the picture repeats every 360 frames,
# so the animation loops without a seam. Needs ffmpeg.
# Usage: scripts/readme-pictures.sh [CORVANE]
set -euo pipefail
corvane=$(realpath "${1:-build/app/corvane}")
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$corvane" --frames 300 --png "$work" --png-frames 300 >/dev/null
cp "$work/frame_00300.png" docs/screenshot.png

"$corvane" --frames 460 --record "$work/run.mkv" >/dev/null
ffmpeg -loglevel error -y -i "$work/run.mkv" -an \
  -vf "select='between(n,99,458)*not(mod(n-99,2))',setpts=N/25/TB,scale=320:240:flags=area,split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=none:diff_mode=rectangle" \
  -r 25 -loop 0 docs/preview.gif
ls -l docs/screenshot.png docs/preview.gif
