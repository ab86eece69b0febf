#!/usr/bin/env bash
# Runs a Windows test program that shows windows under Wine, on the X display CIMPORT_TEST_DISPLAY, in a Wine
# prefix of its own (PREFIX), whose server and desktop have only ever known that display. Without the display
# the test is skipped (exit status 77): scripts/test-windows.sh starts an X server and sets it.
# Usage: wine_window_run.sh PREFIX win64|win32 PROGRAM.exe [ARGS...]
set -euo pipefail
prefix="$1"
arch="$2"
shift 2
# Listing the tests needs no display.
if [ -z "${CIMPORT_TEST_DISPLAY:-}" ] && [[ " $* " != *" --gtest_list_tests "* ]]; then
  echo "no X display for the window tests (CIMPORT_TEST_DISPLAY); scripts/test-windows.sh starts one" >&2
  exit 77
fi
# The build's usual way of running a program under Wine, on that display.
CIMPORT_WINE_DISPLAY="${CIMPORT_TEST_DISPLAY:-}" exec bash "$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" "$arch" "$@"
