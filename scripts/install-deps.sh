#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when they are missing. Run as root.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libicu-dev unicode-data libssl-dev nlohmann-json3-dev qt6-base-dev libgl-dev libgtest-dev libgmock-dev sqlite3 unixodbc unixodbc-dev libsqliteodbc odbc-mdbtools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
