#!/usr/bin/env bash
# Makes sure the system's Firebird server runs (service, init script, or the server
# program itself when there is no service manager).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }
# --restart: a changed firebird.conf takes effect (the set-up asks for it).
if [ "${1:-}" = --restart ]; then
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl restart firebird3.0
  else
    [ -x /etc/init.d/firebird3.0 ] && $SUDO /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
    # Only the server on the system's port: a private test server is left alone.
    pid=$($SUDO ss -ltnpH 'sport = :3050' | grep -o 'pid=[0-9]*' | head -n1 | cut -d= -f2)
    [ -z "$pid" ] || $SUDO kill "$pid" || true
    for _ in $(seq 1 50); do listening || break; sleep 0.1; done
  fi
fi
listening && exit 0
if [ -d /run/systemd/system ]; then
  $SUDO systemctl start firebird3.0 || true
elif [ -x /etc/init.d/firebird3.0 ]; then
  $SUDO /etc/init.d/firebird3.0 start || true
fi
for _ in $(seq 1 50); do listening && exit 0; sleep 0.1; done
# No service manager could start it: run the server program as its own user.
$SUDO setpriv --reuid=firebird --regid=firebird --init-groups \
  env FIREBIRD=/usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/sbin/firebird >/dev/null 2>&1 &
for _ in $(seq 1 100); do listening && exit 0; sleep 0.1; done
echo "The Firebird server does not answer on port 3050." >&2
exit 1
