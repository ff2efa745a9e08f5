#!/bin/sh
# Tiled's own rendering of each test map, made once with Debian's tiled 1.8.2
# (apt-get install tiled; not needed to run the tests) and committed:
#   tmxrasterizer MAP MAP.png     (object and image layers hidden: import skips them)
# tmxrasterizer leaves pixels without a tile transparent (it does not paint the
# background colour) and draws an infinite map on whole 16 x 16 tile chunks.
set -e
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
for map in basic.tmx basic.tmj parallax.tmj infinite.tmx; do
  tmxrasterizer --hide-layer objects --hide-layer sky "$map" "$map.png"
done
