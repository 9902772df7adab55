#!/usr/bin/env bash
# Makes the device pictures of ../icons from the SVG sources of this folder,
# each at its layout size and, as "@2x", at twice that size, which the
# interface loads on screens of scale 2. Needs Qt 6 with its SVG module.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/devices.py" >/dev/null
g++ -std=c++17 -fPIC -O1 -o "$tmp/render" "$here/render.cpp" \
  $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
for f in "$here"/device*.svg; do
  name=$(basename "${f%.svg}")
  QT_QPA_PLATFORM=offscreen "$tmp/render" "$f" "$here/../icons/$name.png" 1
  QT_QPA_PLATFORM=offscreen "$tmp/render" "$f" "$here/../icons/$name@2x.png" 2
done
