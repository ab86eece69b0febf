#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest; with the default preset, then
# also makes the Debian package and checks it unpacked (tests/packaging/test-package.sh).
# Usage: scripts/test.sh [default|asan]
set -euo pipefail
preset="${1:-default}"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$preset"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset"
if [ "$preset" = default ]; then
  bash scripts/package.sh
  bash tests/packaging/test-package.sh build/package/complaint-import_*.deb
fi
