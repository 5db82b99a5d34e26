#!/usr/bin/env bash
# Starts or stops a private MariaDB and a private PostgreSQL for the server
# tests. Both live in a fresh temporary folder and listen only on Unix
# sockets inside it (no TCP port).
#
#   servers.sh start STATE_FILE   start both; STATE_FILE receives the folder
#   servers.sh stop STATE_FILE    stop both and remove the folder
#
# Neither server runs as root: as root the servers run as an unprivileged
# account (postgres if it exists, else nobody).
set -euo pipefail

command=${1:?start or stop}
state_file=${2:?state file}

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$server_user" --regid="$(id -g "$server_user")" --clear-groups -- "$@"
  else
    "$@"
  fi
}

exec_as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    exec setpriv --reuid="$server_user" --regid="$(id -g "$server_user")" --clear-groups -- "$@"
  else
    exec "$@"
  fi
}

stop_servers() {
  local dir=$1
  [ -d "$dir" ] || return 0
  server_user=$(stat -c %U "$dir")
  if [ -f "$dir/pg/postmaster.pid" ] && [ -n "$pg_bin" ]; then
    as_server_user "$pg_bin/pg_ctl" -D "$dir/pg" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -f "$dir/mariadb.pid" ]; then
    local pid
    pid=$(cat "$dir/mariadb.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}

case "$command" in
  start)
    for tool in mariadbd mariadb-install-db mariadb; do
      command -v "$tool" >/dev/null || { echo "servers.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    done
    [ -n "$pg_bin" ] || { echo "servers.sh: PostgreSQL server is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    command -v psql >/dev/null || { echo "servers.sh: psql is missing" >&2; exit 1; }
    if [ -f "$state_file" ]; then stop_servers "$(cat "$state_file")"; fi
    dir=$(mktemp -d /tmp/mivo-servers.XXXXXX)
    echo "$dir" >"$state_file"
    trap 'stop_servers "$dir"' ERR
    if [ "$(id -u)" -eq 0 ]; then
      server_user=nobody
      getent passwd postgres >/dev/null && server_user=postgres
      chown "$server_user:$(id -g "$server_user")" "$dir"
    else
      server_user=$(id -un)
    fi
    chmod 755 "$dir"
    as_server_user mkdir "$dir/sock" "$dir/pg" "$dir/mariadb"

    # PostgreSQL: trust on the private socket, no fsync.
    as_server_user "$pg_bin/initdb" -D "$dir/pg" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; false; }
    as_server_user "$pg_bin/pg_ctl" -D "$dir/pg" -l "$dir/pg/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60" \
      start >/dev/null || { cat "$dir/pg/server.log" >&2; false; }

    # MariaDB: no grant tables on the private socket, relaxed flushing, and
    # Debian's packaged character set defaults.
    as_server_user mariadb-install-db --no-defaults --datadir="$dir/mariadb" --auth-root-authentication-method=normal \
      --skip-test-db >"$dir/install-db.log" 2>&1 || { cat "$dir/install-db.log" >&2; false; }
    # In a subshell that becomes the server, so that nothing waits on it.
    (exec_as_server_user mariadbd --no-defaults --datadir="$dir/mariadb" --socket="$dir/sock/mariadb.sock" \
      --skip-networking --skip-grant-tables --pid-file="$dir/mariadb.pid" --log-error="$dir/mariadb.err" \
      --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=512M --innodb-log-file-size=256M \
      --max-allowed-packet=256M --skip-log-bin --max-connections=100 \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci) >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
      if mariadb --no-defaults --socket="$dir/sock/mariadb.sock" -u root -e 'SELECT 1' >/dev/null 2>&1; then
        ready=1
        break
      fi
      sleep 0.1
    done
    [ -n "${ready:-}" ] || { cat "$dir/mariadb.err" >&2; false; }
    # The test user needs to reach the sockets.
    chmod 755 "$dir/sock"
    echo "servers started in $dir"
    ;;
  stop)
    if [ -f "$state_file" ]; then
      stop_servers "$(cat "$state_file")"
      rm -f "$state_file"
    fi
    echo "servers stopped"
    ;;
  *)
    echo "usage: servers.sh start|stop STATE_FILE" >&2
    exit 2
    ;;
esac
