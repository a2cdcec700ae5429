#!/usr/bin/env bash
# The window as a person uses it, on a virtual X display with SDL's dummy
# audio: Space pauses and holds the frame counter, '.' steps one frame, F12
# writes the TV picture of the frame shown (the same file the headless run
# writes for that frame; a second F12 adds -2 and keeps the first; without
# --shot-dir into screenshots/), F11 fills the screen without a window
# manager and a second F11 undoes it, Q quits with status 0. Without an audio device the window runs silent and says so
# once, and M and -/= still show in the title. The libraries' own noise
# (libasound's lines, libwayland's XDG_RUNTIME_DIR complaint) stays out:
# corvane's one line says what is missing. A console program that never
# shows a frame (ENDLESS_ELF, when the cross compiler built it) still
# gets its window: the title says the picture has not changed, Q quits.
# Usage: window_test.sh CORVANE [ENDLESS_ELF]. Skipped (77) without Xvfb
# or xdotool.
set -uo pipefail
corvane=$(realpath "$1")
endless=${2:+$(realpath "$2")}
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 77; }

work=$(mktemp -d)
xvfb_pid=
corvane_pid=
cleanup() {
  [ -n "$corvane_pid" ] && kill "$corvane_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$work/out.txt" 2>/dev/null; exit 1; }

# Waits until the command succeeds: up to 20 s, or CORVANE_WAIT_SECONDS.
wait_for() {
  for _ in $(seq $((${CORVANE_WAIT_SECONDS:-20} * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Xvfb picks a free display number itself and writes it to the file.
# -noreset: by default Xvfb resets whenever its last client leaves (each
# xdotool call, corvane quitting), and a reset drops a client that is still
# connecting.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
has_display() { [ -s "$work/display" ]; }
wait_for has_display || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display") SDL_AUDIODRIVER=dummy

cd "$work"
"$corvane" --frames 100000 --shot-dir shots >out.txt 2>&1 &
corvane_pid=$!
# Under an emulator a window found by name was seen gone moments later (a
# first window replaced while SDL sets up): every use looks the window up
# again, and keys go to it only once it shows frames.
window() { xdotool search --name '^Corvane' | tail -1; }
has_window() { [ -n "$(window)" ]; }
wait_for has_window || fail "no window"
title() { xdotool getwindowname "$(window)"; }
frame() { title | sed -n 's/.* frame \([0-9]*\).*/\1/p'; }
focused() { timeout 10 xdotool windowfocus --sync "$(window)"; }

# Let the demo run a little before pausing it (the window that shows frames
# is the one that stays), then give it the keys.
running() { [ "$(frame)" -ge 20 ] 2>/dev/null; }
wait_for running || fail "the frame counter does not move: $(title)"
wait_for focused || fail "cannot focus the window"
xdotool key space
is_paused() { title | grep -q paused; }
wait_for is_paused || fail "Space did not pause: $(title)"
paused_at=$(frame)
sleep 0.5
[ "$(frame)" = "$paused_at" ] || fail "the frame counter moved while paused: $paused_at, then $(frame)"

# corvane names each screenshot once it is written.
written() { grep -qF "corvane: screenshot $1" out.txt; }
xdotool key F12
shot=shots/$(printf 'frame_%05d.png' "$paused_at")
wait_for written "$shot" || fail "F12 wrote no $shot"
xdotool key F12
wait_for written "${shot%.png}-2.png" || fail "a second F12 wrote no ${shot%.png}-2.png: $(ls shots)"
cmp "$shot" "${shot%.png}-2.png" || fail "two screenshots of one frame differ"

xdotool key period
stepped() { [ "$(frame)" = $((paused_at + 1)) ]; }
wait_for stepped || fail "'.' did not step one frame: $paused_at, then $(frame)"
is_paused || fail "not paused after a step: $(title)"

xdotool key q
ended() { ! kill -0 "$corvane_pid"; }
wait_for ended || fail "Q did not quit"
wait "$corvane_pid"
status=$?
corvane_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Q"

"$corvane" --frames "$paused_at" --png ref --png-frames "$paused_at" >/dev/null || fail "headless run failed"
cmp "$shot" "ref/$(basename "$shot")" || fail "the screenshot differs from the headless PNG of frame $paused_at"
SDL_AUDIODRIVER=no-such-driver "$corvane" --frames 100000 >silent.txt 2>&1 &
corvane_pid=$!
wait_for has_window || fail "no silent window: $(cat silent.txt)"
wait_for running || fail "the silent window's frame counter does not move: $(title)"
wait_for focused || fail "cannot focus the silent window"
xdotool key m
title_has() { title | grep -q -- "$1"; }
wait_for title_has "silent - muted" || fail "M shows nothing without an audio device: $(title)"
xdotool key minus
wait_for title_has "silent - muted, volume 90%" || fail "'-' while muted shows nothing: $(title)"
xdotool key m minus
wait_for title_has "silent - volume 80%" || fail "'-' shows nothing without an audio device: $(title)"
# F12 without --shot-dir: screenshots/ in the current directory, made then.
xdotool key F12
in_screenshots() { grep -q "^corvane: screenshot screenshots/frame_[0-9]*\.png$" silent.txt && ls screenshots/frame_*.png; }
wait_for in_screenshots || fail "F12 without --shot-dir wrote nothing in screenshots/: $(cat silent.txt)"
xdotool key q
wait_for ended || fail "Q did not quit the silent window"
wait "$corvane_pid" || fail "a run without audio failed: $(cat silent.txt)"
corvane_pid=
[ "$(grep -c 'no audio device' silent.txt)" = 1 ] || fail "no single word of the missing audio device: $(cat silent.txt)"

# --integer-scale opens the window at the largest whole multiple of the
# picture that fits the 1024x768 screen: NTSC at 1x, 4:3.
"$corvane" --region ntsc --integer-scale --frames 100000 >scaled.txt 2>&1 &
corvane_pid=$!
wait_for has_window || fail "no window with --integer-scale: $(cat scaled.txt)"
geometry() { xdotool getwindowgeometry "$(window)" | sed -n 's/ *Geometry: //p'; }
has_geometry() { [ "$(geometry)" = "$1" ]; }
wait_for has_geometry 597x448 || fail "--integer-scale opened a $(geometry) window, not 597x448"
kill "$corvane_pid"
wait "$corvane_pid" 2>/dev/null
corvane_pid=

# --scale larger than the screen: the largest window of the picture's shape
# that the 1024x768 screen holds.
"$corvane" --scale 400 --frames 100000 >large.txt 2>&1 &
corvane_pid=$!
wait_for has_window || fail "no window with --scale 400: $(cat large.txt)"
wait_for has_geometry 1024x768 || fail "--scale 400 opened a $(geometry) window, not 1024x768"
kill "$corvane_pid"
wait "$corvane_pid" 2>/dev/null
corvane_pid=

# F11 on this display, where no window manager runs: the window itself
# covers the 1024x768 screen (the whole picture, letterboxed), and a second
# F11 gives back the window it was.
"$corvane" --scale 80 --frames 100000 >full.txt 2>&1 &
corvane_pid=$!
wait_for has_window || fail "no window for F11: $(cat full.txt)"
wait_for running || fail "the frame counter does not move: $(title)"
windowed=$(geometry)
wait_for focused || fail "cannot focus the window"
xdotool key F11
position() { xdotool getwindowgeometry "$(window)" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p'; }
covers_screen() { has_geometry 1024x768 && [ "$(position)" = 0,0 ]; }
wait_for covers_screen || fail "F11 left a $(geometry) window at $(position), not the 1024x768 screen"
xdotool key F11
wait_for has_geometry "$windowed" || fail "a second F11 left a $(geometry) window, not the $windowed one"
kill "$corvane_pid"
wait "$corvane_pid" 2>/dev/null
corvane_pid=

# Ctrl-C and SIGTERM close the window with the statuses of the table in the
# README, running or paused.
for case in "INT 130 run" "TERM 143 run" "INT 130 paused"; do
  set -- $case
  "$corvane" --frames 100000 >signal.txt 2>&1 &
  corvane_pid=$!
  wait_for has_window || fail "no window for SIG$1: $(cat signal.txt)"
  wait_for running || fail "the frame counter does not move: $(title)"
  if [ "$3" = paused ]; then
    wait_for focused || fail "cannot focus the window"
    xdotool key space
    wait_for is_paused || fail "Space did not pause: $(title)"
  fi
  kill -"$1" "$corvane_pid"
  wait_for ended || fail "SIG$1 did not end a $3 window"
  wait "$corvane_pid"
  status=$?
  corvane_pid=
  [ "$status" = "$2" ] || fail "SIG$1 ($3) ended the window with status $status, not $2: $(cat signal.txt)"
  grep -q "^corvane: stopped by " signal.txt || fail "SIG$1 ($3): no word of the stop: $(cat signal.txt)"
done

if [ -n "$endless" ]; then
  "$corvane" --elf "$endless" >endless.txt 2>&1 &
  corvane_pid=$!
  wait_for has_window || fail "no window for a program without frames: $(cat endless.txt)"
  wait_for title_has "no new picture for [0-9]* s" || fail "the title does not say the picture stays: $(title)"
  wait_for focused || fail "cannot focus the window of a program without frames"
  xdotool key q
  wait_for ended || fail "Q did not quit a program without frames"
  wait "$corvane_pid"
  status=$?
  corvane_pid=
  [ "$status" -eq 0 ] || fail "exit status $status after Q on a program without frames: $(cat endless.txt)"
fi

# One line of ours, nothing from libasound, for an ALSA device that is not there.
SDL_AUDIODRIVER=alsa AUDIODEV=corvane-no-such-device "$corvane" --frames 3 >alsa.txt 2>&1 ||
  fail "a run without the ALSA device failed: $(cat alsa.txt)"
[ "$(grep -c 'corvane: no audio device' alsa.txt)" = 1 ] && ! grep -q 'ALSA lib' alsa.txt ||
  fail "not one line of ours alone without the ALSA device: $(cat alsa.txt)"
# A display nobody answers on, and no XDG_RUNTIME_DIR: our line alone.
env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY DISPLAY=:$(($(cat "$work/display") + 100)) "$corvane" >stale.txt 2>&1
[ "$?" = 2 ] && [ "$(wc -l <stale.txt)" = 1 ] && grep -q '^corvane: no display for a window (DISPLAY=:[0-9]*: [^)]*)' stale.txt ||
  fail "not one line of ours alone for an unreachable display: $(cat stale.txt)"

echo "window: paused at frame $paused_at, screenshot equals the headless frame, quit with 0"
