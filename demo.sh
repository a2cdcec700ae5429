#!/usr/bin/env bash
# Installs what is missing, builds and runs the demo. With a display it
# opens a window with the demo's picture and music; without one it renders
# 120 frames to out/ as PNG files.
# Arguments go to the corvane executable (see corvane --help).
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: rendering 120 frames to out/"
  set -- --frames 120 --png out
fi
exec build/app/corvane "$@"
