#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when they are missing. Run as root.
# Usage: scripts/install-deps.sh [--windows]
#   --windows  also what the Windows cross-builds and their tests under Wine need: the MinGW-w64 compilers
#              (64- and 32-bit), GoogleTest's source, 64-bit Wine and, through Debian's i386 architecture,
#              32-bit Wine, wixl and msitools for the installer; then the SQLite amalgamation (fetched with
#              npm) when it is not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libicu-dev unicode-data libssl-dev nlohmann-json3-dev qt6-base-dev libgl-dev libgtest-dev libgmock-dev sqlite3 unixodbc unixodbc-dev libsqliteodbc odbc-mdbtools librsvg2-bin desktop-file-utils appstream bash-completion
  pandoc dpkg-dev file man-db lintian zip postgresql odbc-postgresql clang libclang-rt-14-dev)
# The window's file dialog as GNOME shows it (Qt's GTK theme), and what its test reads it with: a display,
# a session bus and the accessibility bus. With a display the Windows window tests run too, driven by xdotool.
packages+=(qt6-gtk-platformtheme xvfb dbus-daemon at-spi2-core python3-pyatspi xdotool)
if [ "$windows" = 1 ]; then
  # libodbc2: Wine's odbc32 hands every call to the host's unixODBC, which loads the host's drivers; the
  # 32-bit Wine needs the 32-bit one (libodbc2:i386) for its driver manager to start at all.
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools googletest wine64 libodbc2
    wine32:i386 libodbc2:i386 wixl msitools)
  # The machine's Node.js usually brings npm; Debian's npm only where there is none.
  command -v npm >/dev/null || packages+=(npm)
fi

update=0
if [ "$windows" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (32-bit Wine)"
  dpkg --add-architecture i386
  update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  update=1
fi
if [ "$update" = 1 ]; then apt-get update -qq; fi
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$windows" = 1 ]; then
  bash scripts/fetch-sqlite-amalgamation.sh build/deps/sqlite-amalgamation
fi
