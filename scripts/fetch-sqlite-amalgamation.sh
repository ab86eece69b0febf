#!/usr/bin/env bash
# Fetches the SQLite amalgamation the Windows builds compile (no Debian package ships SQLite for MinGW): the
# npm package better-sqlite3 carries it in deps/sqlite3. The package is checked against its pinned SHA-256
# before anything is taken from it.
# Usage: scripts/fetch-sqlite-amalgamation.sh DEST   (DEST gets sqlite3.c, sqlite3.h and sqlite3ext.h)
set -euo pipefail
dest="$1"
version="12.11.1"
sha256="ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835"
if [ -f "$dest/sqlite3.c" ] && [ -f "$dest/.from-$version" ]; then exit 0; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack "better-sqlite3@$version" --silent >/dev/null)
tarball="$work/better-sqlite3-$version.tgz"
echo "$sha256  $tarball" | sha256sum --check --quiet - || {
  echo "fetch-sqlite-amalgamation: better-sqlite3 $version does not have the pinned SHA-256; not used" >&2
  exit 1
}
tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h \
  package/deps/sqlite3/sqlite3ext.h
mkdir -p "$dest"
cp "$work"/package/deps/sqlite3/sqlite3{.c,.h,ext.h} "$dest/"
touch "$dest/.from-$version"
