#!/usr/bin/env bash
# Runs a Windows program of a cross-build under Wine, in the build's own Wine prefix, with no window and no
# debug chatter. CMake runs every test (and the listing of a test program's tests) through this script
# (CMAKE_CROSSCOMPILING_EMULATOR, see cmake/WineEmulator.cmake).
# Usage: scripts/wine-run.sh PREFIX win64|win32 PROGRAM.exe [ARGS...]
#   PREFIX is made on first use (e.g. build/windows-x64/wineprefix). The program's exit status is returned.
set -euo pipefail
if [ "$#" -lt 3 ]; then
  echo "usage: wine-run.sh PREFIX win64|win32 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
prefix="$1"
arch="$2"
shift 2

# The loaders Debian installs: wine64 for 64-bit programs; the 32-bit one comes with wine32:i386.
case "$arch" in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine ;;
  *) echo "wine-run.sh: unknown architecture '$arch' (win64 or win32)" >&2; exit 2 ;;
esac
if [ ! -x "$loader" ]; then
  echo "wine-run.sh: no $arch Wine ($loader); install it with scripts/install-deps.sh --windows" >&2
  exit 2
fi

export WINEPREFIX="$prefix"
export WINEARCH="$arch"
export WINELOADER="$loader"
export WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is made, no menu entries, no crash dialog.
export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d;winedbg.exe=d"
# No display, unless a caller that shows windows names one (CIMPORT_WINE_DISPLAY; the window tests do).
if [ -n "${CIMPORT_WINE_DISPLAY:-}" ]; then export DISPLAY="$CIMPORT_WINE_DISPLAY"; else unset DISPLAY; fi
unset WAYLAND_DISPLAY
# Wine's host side, and unixODBC's conversions for the host's drivers, take UTF-8 as the host's text.
export LC_ALL=C.UTF-8

# The prefix is made once, under a lock: CTest starts many programs at the same time. The mark is
# set only once wineboot has finished, so a prefix left half made by a stopped run is made again.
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
