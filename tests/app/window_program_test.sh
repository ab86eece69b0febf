#!/usr/bin/env bash
# complaint-import.exe started with no arguments, under Wine on the X display CIMPORT_TEST_DISPLAY: it shows
# the warning, then the import window (found by its caption and its size), which Alt+F4 closes, and the
# program ends with status 0 having printed nothing. Skipped (77) without a display.
# Usage: window_program_test.sh WINE_WINDOW_RUN PREFIX win64|win32 complaint-import.exe
set -uo pipefail
runner="$1" prefix="$2" arch="$3" program="$4"
if [ -z "${CIMPORT_TEST_DISPLAY:-}" ]; then
  echo "no X display (CIMPORT_TEST_DISPLAY); scripts/test-windows.sh starts one"
  exit 77
fi
export DISPLAY="$CIMPORT_TEST_DISPLAY"
caption="Complaint Account Data Import Utility"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
fail() {
  echo "FAIL: $*"
  kill "$pid" 2>/dev/null
  exit 1
}

bash "$runner" "$prefix" "$arch" "$program" >"$out" 2>&1 </dev/null &
pid=$!

# The window with the caption at the window's size (470 x 336 at 96 DPI), or none yet.
main_window() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null); do
    if xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: 470x336"; then
      echo "$id"
      return
    fi
  done
}

# The warning comes first, in a box of the window's caption; Return dismisses it.
for _ in $(seq 100); do
  [ -n "$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null)" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended without a window: $(cat "$out")"
  sleep 0.2
done
[ -z "$(main_window)" ] || fail "the window showed before the warning was dismissed"
sleep 0.5
xdotool key Return

window=
for _ in $(seq 100); do
  window="$(main_window)"
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "no window captioned \"$caption\" of 470x336 after the warning"
echo "ok: the window \"$caption\" is shown, 470x336"

xdotool windowactivate "$window" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "Alt+F4 did not close the window"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with $status"
[ ! -s "$out" ] || fail "the program printed: $(cat "$out")"
echo "ok: Alt+F4 closed it and the program ended with 0, printing nothing"
