#!/usr/bin/env bash
# Builds the picture tool and renders the import window, as it opens, into docs/window.png. Needs no display.
# Usage: scripts/window-picture.sh [preset]   (default: default)
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "$0")/.."
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target window-picture
QT_QPA_PLATFORM=offscreen "build/$preset/tools/window/window-picture" docs/window.png
echo "wrote docs/window.png"
