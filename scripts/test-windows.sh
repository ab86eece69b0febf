#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows presets with MinGW-w64 and runs their tests through CTest
# under Wine, each preset in its own Wine prefix (build/<preset>/wineprefix). One Wine server per prefix is
# started for the run and stopped at the end, whether the tests passed or not. Then each preset's zip and
# installer are made (scripts/package.sh windows), the zip checked unpacked (tests/packaging/test-windows-zip.sh)
# and the installer installed and removed in a new Wine prefix (tests/packaging/test-windows-msi.sh).
# Usage: scripts/test-windows.sh [PRESET...] [-- CTEST-ARGS...]   (default: windows-x64 windows-x86)
#   windows-x86 runs under 32-bit Wine, without the tests on the host's ODBC drivers (64-bit ones).
#   A test that hangs is stopped after the presets' timeout (300 s).
#   CTEST-ARGS go to each CTest run, e.g. -- -R '^odbc\.' --timeout 60
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
presets=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do presets+=("$1"); shift; done
if [ "$#" -gt 0 ]; then shift; fi
ctest_args=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(windows-x64 windows-x86)

bash scripts/install-deps.sh --windows
for preset in "${presets[@]}"; do
  start=$SECONDS
  bash scripts/build.sh "$preset"
  echo "== $preset built in $((SECONDS - start)) s"
done

if [ -x /usr/lib/wine/wineserver64 ]; then wineserver=/usr/lib/wine/wineserver64; else wineserver=/usr/lib/wine/wineserver32; fi

# The prefixes whose server this run started, for the stop at exit.
started=()
stop_servers() {
  local prefix
  for prefix in "${started[@]}"; do
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  done
  # The window tests' prefix (tests/app/wine_window_run.sh), then their X server.
  for preset in "${presets[@]}"; do
    if [ -d "$root/build/$preset/wineprefix-window" ]; then
      WINEPREFIX="$root/build/$preset/wineprefix-window" "$wineserver" -k 2>/dev/null || true
    fi
  done
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap stop_servers EXIT
trap 'exit 130' INT TERM  # a stopped run leaves through the EXIT trap too

# The window tests show their windows on an X server of their own, on a display number it picks.
xvfb_pid=
if command -v Xvfb >/dev/null; then
  exec 8< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  read -r -t 30 display_number <&8 || display_number=
  if [ -n "$display_number" ]; then export CIMPORT_TEST_DISPLAY=":$display_number"; fi
fi
[ -n "${CIMPORT_TEST_DISPLAY:-}" ] || echo "== no X server (Xvfb): the window tests are skipped"

status=0
for preset in "${presets[@]}"; do
  case "$preset" in
    windows-x86) arch=win32 ;;
    *) arch=win64 ;;
  esac
  prefix="$root/build/$preset/wineprefix"
  start=$SECONDS
  # Makes the prefix if it is new (wine-run.sh does that once), then keeps one server for all the tests:
  # without it each test program would start and stop Wine's server and services anew.
  if [ -d "$prefix" ]; then WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true; fi  # left by a killed run
  bash scripts/wine-run.sh "$prefix" "$arch" cmd /c exit 0
  WINEPREFIX="$prefix" "$wineserver" -w  # the server that run started goes once it is idle
  WINEPREFIX="$prefix" "$wineserver" -p
  started+=("$prefix")
  # Wine's own services start with the first program and live as long as the server. Started here, they
  # hold no test's output open: CTest reads a program's output until every holder of it has closed it.
  bash scripts/wine-run.sh "$prefix" "$arch" cmd /c exit 0 </dev/null >/dev/null 2>&1
  echo "== $preset: Wine ready in $((SECONDS - start)) s"

  if [ "$preset" = windows-x86 ]; then
    left_out="$(ctest --test-dir "build/$preset" -N -R '^(odbc\.|Odbc)' | sed -n 's/^Total Tests: //p')"
    echo "== $preset: ${left_out:-0} tests on the host's 64-bit ODBC drivers are not run under 32-bit Wine" \
      "(they run in windows-x64; list them with: ctest --test-dir build/$preset -N -R '^(odbc\\.|Odbc)')"
  fi
  start=$SECONDS
  ctest --preset "$preset" "${ctest_args[@]}" || status=1
  echo "== $preset tests ran in $((SECONDS - start)) s"
  # The zip to hand out, unpacked and tried as an administrator would.
  if bash scripts/package.sh windows "$preset" >"build/$preset/package.log" 2>&1; then
    bash tests/packaging/test-windows-zip.sh "build/$preset"/complaint-import-*-windows-*.zip "$prefix" "$arch" ||
      status=1
    # The installer, installed and removed in a Wine prefix of its own.
    bash tests/packaging/test-windows-msi.sh "build/$preset"/complaint-import-*-windows-*.msi "$arch" || status=1
  else
    cat "build/$preset/package.log"
    status=1
  fi
  if [ "$preset" = windows-x64 ] && [ -x build/default/src/app/complaint-import ]; then
    # A whole import by each build, compared (the Linux build is there after scripts/test.sh).
    bash scripts/compare-windows-import.sh "$root/build/$preset/compare-import" || status=1
  fi
done
exit "$status"
