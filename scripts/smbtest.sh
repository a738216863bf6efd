#!/usr/bin/env bash
# A private Samba server for the tests of the server share.
#
#   smbtest.sh start DIR  give smbd its own configuration, account database, lock, state
#                         and log folders under DIR; make DIR/share/ORVA_INVOICE a program
#                         folder as the program lays it out (PARTAGE/ARCHIVE, PARTAGE/Updates,
#                         ARCHIVE and Updates linked to them) and share only its PARTAGE
#                         under the name ORVA_INVOICE, as the server workstation does; add a
#                         test account with a random password, pick a free loopback port and
#                         start smbd; DIR/instance.env then holds SMB_PORT, SMB_USER,
#                         SMB_PASSWORD and SMB_PROGRAM_DIR.
#                         SMB_ADDRESS and SMB_PORT, when set, give the address to listen on
#                         (default 127.0.0.1) and the port (default: a free one).
#   smbtest.sh stop DIR   stop that smbd by its PID and keep DIR for inspection.
#
# The system's Samba, its configuration and its accounts are never touched.
set -euo pipefail
. "$(dirname "$0")/testserver-lib.sh"

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

stop_server() { stop_pidfile "$dir/smbd.pid"; }

case "$cmd" in
start)
  command -v smbd >/dev/null || [ -x /usr/sbin/smbd ] || { echo "smbd not installed (scripts/install-deps.sh)" >&2; exit 1; }
  smbd=$(command -v smbd || echo /usr/sbin/smbd)
  stop_server
  rm -rf "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  prog="$dir/share/ORVA_INVOICE"
  mkdir -p "$dir"/{private,lock,state,cache,run,ncalrpc,binddns,log} "$prog/PARTAGE/ARCHIVE" \
    "$prog/PARTAGE/Updates"
  ln -s PARTAGE/ARCHIVE "$prog/ARCHIVE"
  ln -s PARTAGE/Updates "$prog/Updates"
  # The Firebird test server (its own user) restores and reads files here too.
  chmod 0777 "$prog" "$prog/PARTAGE" "$prog/PARTAGE/ARCHIVE" "$prog/PARTAGE/Updates"
  chmod 0755 "$dir" "$dir/share"

  address=${SMB_ADDRESS:-127.0.0.1}
  port=$(pick_port "${SMB_PORT:-}") || { echo "no free port" >&2; exit 1; }
  user=$(id -un)
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c1-16)

  cat > "$dir/smb.conf" <<CONF
[global]
  server role = standalone server
  workgroup = ORVATEST
  netbios name = ORVATEST
  smb ports = $port
  interfaces = $address
  bind interfaces only = yes
  private dir = $dir/private
  lock directory = $dir/lock
  state directory = $dir/state
  cache directory = $dir/cache
  pid directory = $dir/run
  ncalrpc dir = $dir/ncalrpc
  binddns dir = $dir/binddns
  log file = $dir/log/smbd.log
  log level = 1
  passdb backend = tdbsam:$dir/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
  usershare path =
  registry shares = no
  server min protocol = SMB2_02

[ORVA_INVOICE]
  path = $prog/PARTAGE
  read only = no
  valid users = $user
CONF

  printf '%s\n%s\n' "$password" "$password" \
    | smbpasswd -c "$dir/smb.conf" -s -a "$user" >"$dir/log/smbpasswd.log" 2>&1 \
    || { cat "$dir/log/smbpasswd.log" >&2; exit 1; }

  # Its own session: on shutdown smbd signals its whole process group, which must not
  # take the test run with it.
  setsid "$smbd" --foreground --no-process-group --configfile="$dir/smb.conf" >"$dir/log/stdout.log" 2>&1 &
  echo $! > "$dir/smbd.pid"

  for _ in $(seq 1 100); do
    port_free "$port" "$address" || break
    sleep 0.1
  done
  if port_free "$port" "$address"; then
    echo "Samba test server did not start; see $dir/log" >&2
    cat "$dir/log/stdout.log" "$dir/log/smbd.log" 2>/dev/null >&2 || true
    stop_server
    exit 1
  fi
  umask 077
  cat > "$dir/instance.env" <<ENV
SMB_PORT=$port
SMB_USER=$user
SMB_PASSWORD=$password
SMB_PROGRAM_DIR=$prog/
ENV
  echo "Samba test server on $address:$port (pid $(cat "$dir/smbd.pid"))"
  ;;
stop)
  [ -d "$dir" ] || exit 0
  stop_server
  echo "Samba test server stopped"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
