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
case "$arch" in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine ;;
  *) echo "wine_window_run.sh: unknown architecture '$arch'" >&2; exit 2 ;;
esac
export WINEPREFIX="$prefix" WINEARCH="$arch" WINELOADER="$loader" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d;winedbg.exe=d"
export LC_ALL=C.UTF-8
if [ -n "${CIMPORT_TEST_DISPLAY:-}" ]; then export DISPLAY="$CIMPORT_TEST_DISPLAY"; else unset DISPLAY; fi
unset WAYLAND_DISPLAY
if [ ! -f "$prefix/.made" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.made" ]; then
      "$loader" wineboot --init >/dev/null 2>&1
      touch "$prefix/.made"
    fi
  ) 9>"$prefix.lock"
fi
exec "$loader" "$@"
