#!/usr/bin/env bash
# Configures and builds with a preset (default: "default").
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "$0")/.."
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
