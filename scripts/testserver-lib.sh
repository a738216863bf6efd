# Shared by the private test servers (fbtest.sh, smbtest.sh); sourced, not run.

# A refused connection means nobody listens there (on the loopback unless $2 names a host).
port_free() {
  ! (exec 3<>"/dev/tcp/${2:-127.0.0.1}/$1") 2>/dev/null
}

# A free loopback port, or the one asked for in $1.
pick_port() {
  if [ -n "${1:-}" ]; then echo "$1"; return 0; fi
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 30000 ))
    if port_free "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

# Stops the server whose PID file is $1: politely, then for good after ten seconds.
stop_pidfile() {
  local pidfile=$1
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}
