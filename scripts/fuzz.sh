#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each on its seed inputs, tests/fuzz/corpus/<name>/, for a while.
# New inputs a run finds go to build/fuzz/found/<name>/, never into the checkout; a crash leaves its input
# in build/fuzz/crashes/ and fails the script.
# Usage: scripts/fuzz.sh [SECONDS-EACH [NAME...]]   (5 seconds each by default; every target by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cc; do
    names+=("$(basename "$source" _fuzz.cc)")
  done
fi
mkdir -p build/fuzz/crashes
for name in "${names[@]}"; do
  found="build/fuzz/found/$name"
  mkdir -p "$found"
  echo "fuzzing $name for ${seconds} s"
  ASAN_OPTIONS=detect_leaks=1 build/fuzz/tests/fuzz/"${name}_fuzz" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix=build/fuzz/crashes/"$name"- "$found" tests/fuzz/corpus/"$name" \
    2>build/fuzz/"$name".log || {
    tail -40 build/fuzz/"$name".log >&2
    echo "fuzz.sh: $name failed; its input is in build/fuzz/crashes/" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' build/fuzz/"$name".log || true
done
