#!/usr/bin/env bash
# The page's speed against the native build's, on this machine in one run:
# frames per second of ?frames=N in headless Chromium and of
# `corvane --headless --frames N` (neither renders sound), then the CPU a
# paced page uses, and the page's download size, compressed.
# Usage: web/speed.sh [FRAMES]   (after ./web.sh --build and ./demo.sh or ./test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-3000}
page=build-web/cmake/web
for region in pal ntsc; do
  start=$(date +%s.%N)
  build/app/corvane --headless --frames "$frames" --region "$region" >/dev/null
  end=$(date +%s.%N)
  echo "$region: $frames frames, $(echo "$frames / ($end - $start)" | bc -l | xargs printf '%.1f') frames per second native"
done
node web/page_test.mjs "$page" --speed "$frames"
node web/page_test.mjs "$page" --cpu 20
for f in corvane.wasm corvane.js corvane-page.js index.html; do
  printf '%s: %d bytes, %d gzipped\n' "$f" "$(stat -c %s "$page/$f")" "$(gzip -9c "$page/$f" | wc -c)"
done
echo "all, gzipped: $(cat "$page"/corvane.wasm "$page"/corvane.js "$page"/corvane-page.js "$page"/index.html | gzip -9c | wc -c) bytes"
