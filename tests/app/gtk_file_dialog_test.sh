#!/usr/bin/env bash
# The window's file dialog as a GNOME desktop shows it: complaint-import with no arguments, on an X display,
# session bus and home folder of the test's own, with XDG_CURRENT_DESKTOP=GNOME, under which Qt hands the
# dialog to GTK (Qt's GTK theme). gtk_file_dialog_test.py drives it and reads the dialog through the
# accessibility bus. Skipped (77) when Xvfb, dbus-daemon, the accessibility bus, pyatspi or Qt's GTK theme
# is not installed (scripts/install-deps.sh installs them all).
# Usage: gtk_file_dialog_test.sh complaint-import QT_GTK_THEME_PLUGIN gtk_file_dialog_test.py
set -uo pipefail
program="$1" theme_plugin="$2" driver="$3"
python=/usr/bin/python3  # Debian's, which python3-pyatspi is for

skip() {
  echo "skipped: $1 is not installed"
  exit 77
}
command -v Xvfb >/dev/null || skip "Xvfb (xvfb)"
command -v dbus-daemon >/dev/null || skip "dbus-daemon"
[ -f /usr/share/dbus-1/services/org.a11y.Bus.service ] || skip "the accessibility bus (at-spi2-core)"
[ -x "$python" ] && "$python" -c "import pyatspi" 2>/dev/null || skip "pyatspi (python3-pyatspi)"
[ -f "$theme_plugin" ] || skip "Qt's GTK theme $theme_plugin (qt6-gtk-platformtheme)"

work="$(mktemp -d)"
pids=()
stop() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap stop EXIT
logs() {
  local f
  for f in "$work"/*.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 20 "$f"; }
  done
}

# The first free display, which Xvfb writes to fd 3 once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; logs; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# The session bus, which starts the accessibility bus when the program asks for it; those end with it.
# Its output goes to a file so that nothing it starts holds the test's own output open.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/bus" ] && break
  sleep 0.1
done
[ -s "$work/bus" ] || { echo "FAIL: dbus-daemon did not start"; logs; exit 1; }
DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS

# A home of the test's own, whose documents folder the dialog opens in, with names in every letter case.
home="$work/home"
mkdir -p "$home/Documents" "$work/runtime"
chmod 700 "$work/runtime"
for name in complain.mdb COMPLAIN.MDB other.Mdb complain.mdb.bak notes.txt target.DB target.Sqlite3 audit.sqlite; do
  printf 'x' >"$home/Documents/$name"
done
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_DIRS
# GNOME as a desktop says it; Qt's choice of theme follows, not a setting of the test's.
export XDG_CURRENT_DESKTOP=GNOME QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE NO_AT_BRIDGE
# Qt's accessibility on without a screen reader; GTK's settings in memory rather than a dconf service.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 GSETTINGS_BACKEND=memory
export LC_ALL=C.UTF-8 LANGUAGE=

"$python" "$driver" "$program" "$home/Documents" 2>"$work/program.log"
status=$?
[ "$status" = 0 ] || logs
exit "$status"
