#!/usr/bin/env bash
# Installs what is missing, builds corvane and the asset tools (build/tools/)
# and runs the demo. With a
# display it opens a window with the demo's picture and music; without one
# (none set, or one that cannot be reached) it renders 120 frames (or
# --frames N) to out/ as PNG files, unless the arguments ask for an output
# of their own (--png, --wav, --record, --headless).
# Arguments go to the corvane executable (see corvane --help).
set -euo pipefail
cd "$(dirname "$0")"

# True when the Wayland or X11 display named in the environment has a
# server listening (a stale DISPLAY left by an ended session has none).
display_reachable() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [[ $socket == /* ]] || socket=${XDG_RUNTIME_DIR:-/nonexistent}/$socket
    [ -S "$socket" ] && return 0
  fi
  [[ ${DISPLAY:-} =~ ^([^:]*):([0-9]+)(\.[0-9]+)?$ ]] || return 1
  local host=${BASH_REMATCH[1]} number=${BASH_REMATCH[2]}
  if [ -z "$host" ] || [ "$host" = unix ]; then
    # The server's socket file, or its abstract socket of the same name.
    [ -S "/tmp/.X11-unix/X$number" ] || grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null
  else
    timeout 2 bash -c "exec 3<>/dev/tcp/$host/$((6000 + number))" 2>/dev/null
  fi
}

# The arguments ask for an output of their own (PNG, WAV, a recording, a
# run without a window) or for no run at all (help, version); frames: the
# --frames they give, if any.
own_output=0
frames=
previous=
for arg in "$@"; do
  case "$arg" in
    --png|--png=*|--wav|--wav=*|--record|--record=*|--headless|--help|-h|--version|-V) own_output=1 ;;
    --frames=*) frames=${arg#--frames=} ;;
  esac
  [ "$previous" = --frames ] && frames=$arg
  previous=$arg
done

scripts/build.sh demo
if [ "$own_output" = 0 ] && ! display_reachable; then
  extra=(--png out)
  [ -n "$frames" ] || { frames=120; extra+=(--frames 120); }
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "The display ${DISPLAY:-$WAYLAND_DISPLAY} does not answer: rendering $frames frames to out/"
  else
    echo "No display: rendering $frames frames to out/"
  fi
  set -- "$@" "${extra[@]}"
fi
exec build/app/corvane "$@"
