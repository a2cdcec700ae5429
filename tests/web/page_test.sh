#!/bin/sh
# The web page (./web.sh --build) in headless Chromium against the golden
# table; skipped (77) when the page has not been built.
# Usage: page_test.sh SOURCE_DIR CORVANE_EXE (whose messages the page's must match)
src=$1
export CORVANE_EXE=$2
page=${CORVANE_WEB_PAGE:-$src/build-web/cmake/web}
if [ ! -f "$page/corvane.wasm" ]; then
  echo "no web page in $page (./web.sh --build makes it); skipped"
  exit 77
fi
exec node "$src/web/page_test.mjs" "$page" "$src/tests/golden/frames.txt"
