#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
# Usage: scripts/test.sh [default|asan]
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$preset"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset"
