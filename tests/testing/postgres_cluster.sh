#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests that need an ODBC driver which changes rows in place: it is
# reached through psqlODBC, the way the program reaches Jet files through the Access driver on Windows.
# Usage: tests/testing/postgres_cluster.sh start DIR | stop DIR
#   start  makes DIR afresh (anything there is stopped and removed first), starts a cluster that listens on
#          127.0.0.1 at a free port and on a unix socket in its data folder only, with trust authentication
#          and without syncing to disk, makes the database "cimport" with the case-insensitive collation
#          cimport_nocase, and writes DIR/connect: one line, the ODBC connect string to it.
#   stop   stops the cluster of DIR, if one runs, and removes its data; the server's log is kept as
#          DIR/server.log.
# initdb and the server refuse to run as root, so as root they run as the user postgres, with the data in a
# folder of that user under /tmp (DIR/data_dir says where); as anyone else the data is DIR/data.
set -euo pipefail

usage() {
  echo "usage: $0 start DIR | stop DIR" >&2
  exit 2
}
[ "$#" = 2 ] || usage
action=$1
dir=$2
case "$action" in start | stop) ;; *) usage ;; esac

# The newest version's programs.
bin=""
for b in /usr/lib/postgresql/*/bin; do
  [ -x "$b/pg_ctl" ] || continue
  if [ -z "$bin" ] || [ "$(printf '%s\n' "$bin" "$b" | sort -V | tail -n 1)" = "$b" ]; then bin=$b; fi
done
if [ -z "$bin" ] && [ "$action" = start ]; then
  echo "postgres_cluster.sh: no PostgreSQL server under /usr/lib/postgresql (see scripts/install-deps.sh)" >&2
  exit 1
fi
driver=""
for d in /usr/lib/x86_64-linux-gnu/odbc /usr/lib/odbc /usr/lib/*/odbc; do
  if [ -f "$d/psqlodbcw.so" ]; then
    driver="$d/psqlodbcw.so"
    break
  fi
done

as_owner=()
if [ "$(id -u)" = 0 ]; then as_owner=(runuser -u postgres --); fi
run() { "${as_owner[@]}" "$@"; }

# The data folder of DIR's cluster, or nothing when it has none.
data_of() {
  if [ -f "$dir/data_dir" ]; then
    cat "$dir/data_dir"
  elif [ -d "$dir/data" ]; then
    echo "$dir/data"
  fi
}

stop() {
  local data
  data=$(data_of)
  if [ -n "$data" ] && [ -d "$data" ]; then
    if [ -f "$data/postmaster.pid" ] && [ -n "$bin" ]; then
      # Not running (a stale pid file) is no error: the data goes either way.
      run "$bin/pg_ctl" stop -D "$data" -m immediate -w -t 30 >/dev/null 2>&1 || true
    fi
    if [ -f "$data/server.log" ]; then cp "$data/server.log" "$dir/server.log" 2>/dev/null || true; fi
    rm -rf "$data"
  fi
  rm -f "$dir/data_dir" "$dir/connect"
}

if [ "$action" = stop ]; then
  if [ -d "$dir" ]; then stop; fi
  exit 0
fi

if [ -z "$driver" ]; then
  echo "postgres_cluster.sh: no psqlodbcw.so, Debian's odbc-postgresql (see scripts/install-deps.sh)" >&2
  exit 1
fi
if [ -d "$dir" ]; then stop; fi
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ "${#as_owner[@]}" -gt 0 ]; then
  data=$(mktemp -d /tmp/cimport-postgres.XXXXXX)
  chown postgres: "$data"
  echo "$data" >"$dir/data_dir"
else
  data="$dir/data"
  mkdir -m 700 "$data"
fi
# The socket's path must fit in a sockaddr_un; where it would not, psql below comes over TCP.
socket_dir="$data"
if [ "$((${#data} + 20))" -gt 107 ]; then socket_dir=""; fi

run "$bin/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync --no-instructions \
  >"$dir/initdb.log" 2>&1 || {
  cat "$dir/initdb.log" >&2
  stop
  exit 1
}

# A free port: one in a range below Linux's ephemeral ports that nothing answers on, taken for good when the
# server can bind it (another process may take it in between: then the next one).
started=0
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$((20000 + RANDOM % 12000))
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  cat >"$data/postgresql.auto.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '${socket_dir//"'"/"''"}'
fsync = off
synchronous_commit = off
full_page_writes = off
wal_level = minimal
max_wal_senders = 0
max_connections = 60
shared_buffers = 16MB
autovacuum = off
log_min_messages = warning
log_line_prefix = '%m [%p] '
EOF
  if [ "${#as_owner[@]}" -gt 0 ]; then chown postgres: "$data/postgresql.auto.conf"; fi
  if run "$bin/pg_ctl" start -D "$data" -l "$data/server.log" -w -t 30 -s >/dev/null 2>&1; then
    started=1
    break
  fi
  # Only a port that could not be bound is worth another try.
  grep -q "could not bind\|could not create any TCP/IP sockets" "$data/server.log" 2>/dev/null || break
done
if [ "$started" != 1 ]; then
  echo "postgres_cluster.sh: the server did not start; its log:" >&2
  cat "$data/server.log" >&2 2>/dev/null || true
  stop
  exit 1
fi

host=127.0.0.1
if [ -n "$socket_dir" ]; then host=$socket_dir; fi
psql() { run "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$host" -p "$port" -U postgres "$@"; }
# cimport_nocase: equal when only letter case differs (ICU's secondary strength), as Jet compares text.
nocase="CREATE COLLATION cimport_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)"
if ! psql -d postgres -c "CREATE DATABASE cimport" || ! psql -d cimport -c "$nocase"; then
  stop
  exit 1
fi

# UpdatableCursors=1: psqlODBC emulates keyset-driven and static cursors that change rows in place
# (SQLSetPos), finding each row again by its ctid, which also tells it when another connection changed or
# deleted the row since it was read. UseDeclareFetch=0: the whole result is read at once; with declare/fetch
# the driver offers keyset cursors only read-only (SQL_KEYSET_CURSOR_ATTRIBUTES1 without SQL_CA1_POS_UPDATE).
# Both are the driver's defaults, named so that they hold whatever those become. RowVersioning changes nothing
# of this and is left out.
options="UpdatableCursors=1;UseDeclareFetch=0"
echo "Driver=$driver;Server=127.0.0.1;Port=$port;Database=cimport;UID=postgres;$options" >"$dir/connect"
