#!/usr/bin/env bash
# A private Firebird 3.0 server for tests and benchmarks.
#
#   fbtest.sh start DIR   copy the engine into DIR, give it its own configuration,
#                         security database, lock and temp folders, pick a free
#                         loopback port and start the server; DIR/instance.env
#                         then holds FB_PORT, FB_PASSWORD and FB_DBDIR.
#   fbtest.sh stop DIR    stop that server by its PID and keep DIR for inspection.
#
# FB_ADDRESS, FB_PORT and FB_AUXPORT, when set, give the address to listen on (default
# 127.0.0.1), the port (default: a free one) and a fixed port for event notifications
# (default: any), as a server on a firm's network needs behind a firewall; FB_PASSWORD
# gives SYSDBA's password (default: a random one).
#
# The system server, its configuration and its SYSDBA password are never touched.
set -euo pipefail
. "$(dirname "$0")/testserver-lib.sh"

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

engine_src=/usr/lib/x86_64-linux-gnu/firebird/3.0
sec_src=/var/lib/firebird/3.0/system/security3.fdb

# Run as user firebird when we can, so database files belong to the server's own user.
as_fb=()
if [ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1; then
  as_fb=(setpriv --reuid=firebird --regid=firebird --init-groups)
fi

stop_server() { stop_pidfile "$dir/server.pid"; }

case "$cmd" in
start)
  [ -x /usr/sbin/firebird ] || { echo "Firebird server not installed (scripts/install-deps.sh)" >&2; exit 1; }
  stop_server
  rm -rf "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  cp -a "$engine_src" "$dir/engine"
  # The engine folder links its configuration to /etc: replace the links with our own files.
  for f in firebird.conf databases.conf plugins.conf fbtrace.conf; do
    rm -f "$dir/engine/$f"
    [ -f "/etc/firebird/3.0/$f" ] && cp "/etc/firebird/3.0/$f" "$dir/engine/$f"
  done
  cp "$sec_src" "$dir/security3.fdb"
  mkdir -p "$dir/lock" "$dir/tmp" "$dir/db"

  address=${FB_ADDRESS:-127.0.0.1}
  port=$(pick_port "${FB_PORT:-}") || { echo "no free port" >&2; exit 1; }
  password=${FB_PASSWORD:-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c1-16)}

  cat > "$dir/engine/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = $address
RemoteAuxPort = ${FB_AUXPORT:-0}
SecurityDatabase = $dir/security3.fdb
UdfAccess = None
CONF
  cat > "$dir/engine/databases.conf" <<CONF
security.db = $dir/security3.fdb
CONF

  if [ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1; then
    chown -R firebird:firebird "$dir"
  fi
  chmod 0755 "$dir"

  export FIREBIRD="$dir/engine" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
  # Embedded access to our own copy of the security database sets this run's password.
  echo "create or alter user SYSDBA password '$password' using plugin Srp;" \
    | "${as_fb[@]}" isql-fb -q -user SYSDBA "$dir/security3.fdb" >"$dir/isql.log" 2>&1 \
    || { cat "$dir/isql.log" >&2; exit 1; }

  # -d keeps the server in the foreground, so the PID we record is the server itself.
  "${as_fb[@]}" /usr/sbin/firebird -d >"$dir/server.log" 2>&1 &
  echo $! > "$dir/server.pid"

  for _ in $(seq 1 100); do
    port_free "$port" "$address" || break
    sleep 0.1
  done
  if port_free "$port" "$address"; then
    echo "Firebird test server did not start; see $dir/server.log" >&2
    cat "$dir/server.log" "$dir/engine/firebird.log" 2>/dev/null >&2 || true
    stop_server
    exit 1
  fi
  umask 077
  cat > "$dir/instance.env" <<ENV
FB_PORT=$port
FB_PASSWORD=$password
FB_DBDIR=$dir/db
ENV
  echo "Firebird test server on $address:$port (pid $(cat "$dir/server.pid"))"
  ;;
stop)
  [ -d "$dir" ] || exit 0
  stop_server
  echo "Firebird test server stopped"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
