#!/usr/bin/env bash
# Installs, builds and starts ORVA INVOICE from its program folder.
#
# The program folder (ORVA_PROGRAM_DIR, default /opt/ORVA_INVOICE) holds the executable,
# its configuration file, the database and the shared folder PARTAGE (ARCHIVE, Updates);
# the Firebird server, which runs as its own user, must be able to create the database
# there, but never to replace a file it does not own: the folder is root:firebird 1775
# (sticky) and the executable root's, 0755. The Debian package sets the same modes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
progdir=${ORVA_PROGRAM_DIR:-/opt/ORVA_INVOICE}
$SUDO mkdir -p "$progdir"
$SUDO install -o root -g root -m 0755 "$root/build/src/ORVA_INVOICE" "$progdir/ORVA_INVOICE"
if id firebird >/dev/null 2>&1; then
  $SUDO chown root:firebird "$progdir"
  $SUDO chmod 1775 "$progdir"
fi

"$root/scripts/start-server.sh"

# The program connects as SYSDBA with the password of its settings; Debian keeps the
# server's SYSDBA password in SYSDBA.password.
pwfile=/etc/firebird/3.0/SYSDBA.password
if $SUDO test -r "$pwfile"; then
  pw=$($SUDO sh -c ". '$pwfile'; printf '%s' \"\${ISC_PASSWORD:-}\"")
  if [ -n "$pw" ]; then
    printf '%s' "$pw" | "$root/build/src/orva_settings" set AdminPassword
  fi
fi

cd "$progdir"
# Without a display (a bare server, a container), the program runs in a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting ORVA INVOICE in a virtual display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1400x900x24" ./ORVA_INVOICE
fi
exec ./ORVA_INVOICE
