#!/usr/bin/env bash
# web/check.sh NATIVE_DEMO SITE_DIR [FRAMES] [SCREENSHOT.png]
#
# Runs the native demo headless for FRAMES frames and the web build of the
# same demo in headless Chromium against a server on 127.0.0.1, and compares
# the checksums of the last frame: the native demo prints its own, the page
# hashes its canvas and writes the result into its title (Chromium's exit code
# says nothing about the page). With SCREENSHOT, a picture of the page after
# the run is written there too.
set -euo pipefail
native=${1:?usage: web/check.sh NATIVE_DEMO SITE_DIR [FRAMES] [SCREENSHOT]}
site=${2:?usage: web/check.sh NATIVE_DEMO SITE_DIR [FRAMES] [SCREENSHOT]}
frames=${3:-61}
shot=${4:-}
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "web check: chromium is not installed" >&2; exit 1; }

work=$(mktemp -d)
server=""
cleanup() {
  # The server ends by our signal: its status says nothing about the check.
  if [ -n "$server" ]; then kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

want=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$native" --frames "$frames" \
         --out "$work/native" | sed -n 's/^ *last frame checksum: *\([0-9a-f]*\)$/\1/p')
[ -n "$want" ] || { echo "web check: the native demo printed no checksum" >&2; exit 1; }

# A server on a free port of the loopback address, for as long as the check runs.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "web check: the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
url="http://127.0.0.1:$port/index.html?frames=$frames"

# The page's own clock drives the frames, so the run needs real time; virtual
# time only ends the wait once the page has settled.
chrome=("$browser" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage
        --user-data-dir="$work/profile" --no-first-run --window-size=672,560
        --virtual-time-budget=120000)
title=$(timeout 300 "${chrome[@]}" --dump-dom "$url" 2>"$work/chromium.log" |
          sed -n 's:.*<title>\(.*\)</title>.*:\1:p' | head -1) || true
echo "web check: native checksum $want after $frames frames; page title \"$title\""
if [ -n "$shot" ]; then
  timeout 300 "${chrome[@]}" --screenshot="$shot" "$url" >/dev/null 2>>"$work/chromium.log" || true
fi
if [ "$title" != "dg2d frames=$frames checksum=$want" ]; then
  echo "web check: the page's frame differs from the native one" >&2
  tail -20 "$work/chromium.log" >&2
  exit 1
fi
echo "web check: 1 passed, 0 failed"
