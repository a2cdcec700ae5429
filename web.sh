#!/usr/bin/env bash
# Builds the demo as a web page into build-web/ and serves it on
# http://127.0.0.1:8000/ (this machine only).
# Usage: web.sh [--port N] [--build]
#   --port N   serve on port N
#   --build    build only, do not serve
# Installs what is missing (emscripten, node; waiting while another apt
# holds the lock) and builds libopenmpt for wasm from Debian's source
# package once; later runs reuse it. The page's test needs Chromium too:
# scripts/install-deps.sh web-test installs it.
set -euo pipefail
cd "$(dirname "$0")"
port=8000
serve=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
            port=$2; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    --build) serve=0; shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument $1 (--port N, --build)" >&2; exit 2 ;;
  esac
done
case "$port" in
  ''|*[!0-9]*) echo "web.sh: --port takes a number, not $port" >&2; exit 2 ;;
esac

# Node 20 with Debian's emscripten: its tools find their modules (acorn...)
# only through NODE_PATH, and node's own fetch must be off for them
# (--no-experimental-fetch).
export NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch

scripts/install-deps.sh web
web/build_openmpt.sh build-web/openmpt
echo "web.sh: building the page with emscripten (a few minutes the first time)"
cmake --preset web >/dev/null
cmake --build --preset web
page=build-web/cmake/web
# Compressed copies beside the page's files: serve.py (or any web server
# set up for them) sends these to browsers, about a third of the bytes.
for file in index.html corvane-page.js corvane.js corvane.wasm; do
  gzip -9 -n -k -f "$page/$file"
done
echo "web.sh: the page is in $page (its files and their .gz copies)"
[ "$serve" = 1 ] || exit 0

echo "web.sh: serving http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 web/serve.py --port "$port" "$page"
