#!/usr/bin/env bash
# complaint-import --self-test as an administrator runs it, checked from outside: the verdict, the exit status,
# and that nothing is left in the temporary folder (TMPDIR, a fresh folder of the test's own).
# Usage: tests/app/self_test_cli.sh PROGRAM sqlite DRIVER
#        tests/app/self_test_cli.sh PROGRAM postgres CONNECT-FILE
#        tests/app/self_test_cli.sh PROGRAM no-jet
#        tests/app/self_test_cli.sh PROGRAM usage
#   sqlite    --odbc-driver DRIVER (the SQLite ODBC driver's library) passes, every step ok
#   postgres  --odbc-connect with the cluster's connect string passes; a database that holds a complaint
#             table already is refused, and that table and its row are left as they were
#   no-jet    plain --self-test with a driver manager that lists no driver (ODBCSYSINI at an empty folder)
#             fails, saying that no Jet driver is installed and what to install
#   usage     --self-test with a second driver option, or with a run's option, is refused before anything
#             is made
set -euo pipefail

program=$1
mode=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"

fail() {
  echo "FAIL: $*" >&2
  echo "--- output:" >&2
  cat "$work/out" >&2 || true
  exit 1
}

# Runs the self-test with the given options; its exit status in $status, its output in $work/out.
self_test() {
  status=0
  "$program" --self-test "$@" >"$work/out" 2>&1 || status=$?
}

# Nothing may be left in the temporary folder, whatever the verdict.
nothing_left() {
  if [ -n "$(ls -A "$TMPDIR")" ]; then
    ls -lAR "$TMPDIR" >&2
    fail "the self-test left files in its temporary folder"
  fi
}

# Every step's line says ok, and the verdict says passed.
passed() {
  [ "$status" = 0 ] || fail "exit status $status, not 0"
  tail -n 1 "$work/out" | grep -q '^Self-test passed: ' || fail "no passing verdict on the last line"
  if grep -q 'FAILED' "$work/out"; then fail "a step failed"; fi
  for step in "$@"; do
    grep -Eq "^$step +ok " "$work/out" || fail "no line \"$step ok\""
  done
}

case "$mode" in
  sqlite)
    self_test --odbc-driver "$3"
    passed driver import "update run" check undo comparison clean-up
    nothing_left
    ;;
  postgres)
    connect=$(head -n 1 "$3")
    [ -n "$connect" ] || fail "no connect string in $3"
    self_test --odbc-connect "$connect"
    passed driver "import into the data source" "update run into the data source" \
      "import from the data source" "update run from the data source" comparison clean-up
    grep -q 'AccountTransfer was dropped before it' "$work/out" || fail "the dropped AccountTransfer is not said"
    nothing_left

    # A database of the cluster that holds a complaint table already: refused, and the table kept.
    server=$(sed -n 's/.*Server=\([^;]*\).*/\1/p' <<<"$connect")
    port=$(sed -n 's/.*Port=\([^;]*\).*/\1/p' <<<"$connect")
    database="selftest_held_$$"
    psql=(psql -X -q -t -A -h "$server" -p "$port" -U postgres)
    "${psql[@]}" -d cimport -c "CREATE DATABASE $database"
    trap '"${psql[@]}" -d cimport -c "DROP DATABASE IF EXISTS $database" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    "${psql[@]}" -d "$database" -c "CREATE TABLE complain (compref text); INSERT INTO complain VALUES ('theirs')"
    self_test --odbc-connect "${connect/Database=cimport/Database=$database}"
    [ "$status" = 1 ] || fail "exit status $status, not 1, for a data source holding a complaint table"
    grep -q 'holds a table complain already' "$work/out" || fail "the table held is not named"
    tail -n 1 "$work/out" | grep -q '^Self-test FAILED: driver$' || fail "the verdict does not name the driver step"
    grep -Eq '^clean-up +ok ' "$work/out" || fail "no clean-up line"
    rows=$("${psql[@]}" -d "$database" -c "SELECT compref FROM complain")
    [ "$rows" = theirs ] || fail "the data source's own table was changed: \"$rows\""
    tables=$("${psql[@]}" -d "$database" -c "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")
    [ "$tables" = 1 ] || fail "the data source holds $tables tables afterwards, not its own one"
    nothing_left
    ;;
  no-jet)
    mkdir "$work/odbc"
    export ODBCSYSINI="$work/odbc" ODBCINSTINI=odbcinst.ini
    self_test
    [ "$status" = 1 ] || fail "exit status $status, not 1, without a Jet driver"
    grep -Eq '^driver +FAILED +No Jet driver is installed, so there is none to test: ' "$work/out" ||
      fail "the driver line does not say that no Jet driver is installed"
    grep -q 'odbc-mdbtools' "$work/out" || fail "what to install is not said"
    tail -n 1 "$work/out" | grep -q '^Self-test FAILED: driver$' || fail "the verdict does not name the driver step"
    nothing_left
    ;;
  usage)
    for options in "--odbc-driver SQLite3 --odbc-connect DSN=x" "--source complain.mdb" "--yes" "--check"; do
      # shellcheck disable=SC2086 # the options are words
      self_test $options
      [ "$status" = 2 ] || fail "exit status $status, not 2, for --self-test $options"
      grep -q -- '--self-test takes one of --jet-driver NAME, --odbc-driver NAME and --odbc-connect STRING' \
        "$work/out" || fail "the refusal of --self-test $options does not say what it takes"
      if grep -q '^Step' "$work/out"; then fail "--self-test $options ran"; fi
      nothing_left
    done
    ;;
  *)
    echo "usage: $0 PROGRAM sqlite DRIVER | postgres CONNECT-FILE | no-jet | usage" >&2
    exit 2
    ;;
esac
echo "ok: $mode"
