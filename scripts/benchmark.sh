#!/usr/bin/env bash
# Installs what is missing, builds, and runs the import benchmark.
# Usage: scripts/benchmark.sh [SIZES]   SIZES: complaints per run, comma-separated (default 10000,100000;
#        add 1000000 for the large case, which needs about 6 GB of disk and some minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
./build/default/tools/bench/import-benchmark --sizes "${1:-10000,100000}"
