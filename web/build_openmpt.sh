#!/usr/bin/env bash
# Builds libopenmpt for the page from Debian's source package, with
# emscripten, into PREFIX (default build-web/openmpt). Debian's emscripten has
# no ports, so the build leaves out everything that would need another
# library (zlib, mpg123, ogg, vorbis): the demo's songs are plain modules.
# A finished build is kept: a second run returns at once.
set -euo pipefail
# Node 20 with Debian's emscripten: its tools find acorn and friends only
# through NODE_PATH, and node's own fetch must be off for them.
export NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch
prefix=$(realpath -m "${1:-build-web/openmpt}")
root=$(realpath "$(dirname "$0")/..")
# libopenmpt reports a song it cannot read by exception: the library and
# the code that calls it are built with exception catching on.
flags="-O2 -fexceptions"
[ -f "$prefix/lib/libopenmpt.a" ] && [ "$(cat "$prefix/flags" 2>/dev/null)" = "$flags" ] && exit 0
rm -rf "$prefix"
say() { echo "web.sh: libopenmpt for WebAssembly: $*"; }
say "building it once from Debian's source package into $prefix (7 to 13 minutes on a busy 2-core machine)"

work="$prefix.src"
rm -rf "$work" && mkdir -p "$work"
cd "$work"

# apt-get source needs a deb-src entry; derive it from the machine's own deb
# entries (same mirror, same suites) rather than naming one here.
if ! apt-get source --download-only --print-uris libopenmpt >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  list=/etc/apt/sources.list.d/corvane-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types:.*/Types: deb-src/' | $sudo tee "$list.sources" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$list.list" >/dev/null
  fi
  "$root/scripts/apt-get.sh" update -qq  # waits while another apt holds the lock
fi
command -v dpkg-source >/dev/null || { echo "dpkg-source is missing (package dpkg-dev)" >&2; exit 1; }
say "fetching the source package"
apt-get source --download-only libopenmpt 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
dpkg-source --no-check -x libopenmpt_*.dsc src >/dev/null

cd src
# The same sources and the same options as Debian's build, so the page's song
# plays sample for sample as the native machine's.
say "configuring (about 2 minutes)"
emconfigure ./configure --prefix="$prefix" \
  --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
  --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
  --without-vorbisfile --without-portaudio --without-portaudiocpp --without-pulseaudio \
  --without-sndfile --without-flac --without-sdl2 CXXFLAGS="$flags" CFLAGS="$flags" >configure.log 2>&1 ||
  { tail -20 configure.log >&2; exit 1; }
# The compile is the long step: a line every half minute says how far it
# is. The counter stops with the script (Ctrl-C goes to make, in front).
sources=$(grep -cE '^(MPT_FILES_[A-Z]+|libopenmpt_la_SOURCES) \+= .*\.cpp$' Makefile.am || true)
say "compiling $sources files"
started=$SECONDS
(while sleep 30 && kill -0 $$ 2>/dev/null; do
   say "compiled $(find . -name '*.lo' | wc -l) of $sources files in $((SECONDS - started)) s"
 done) &
ticker=$!
trap 'kill "$ticker" 2>/dev/null' EXIT
emmake make -j"$(nproc)" >make.log 2>&1 || { tail -30 make.log >&2; exit 1; }
kill "$ticker" 2>/dev/null
trap - EXIT
say "installing"
emmake make install >>make.log 2>&1
echo "$flags" >"$prefix/flags"
cd / && rm -rf "$work"
