#!/usr/bin/env bash
# Builds ORVA INVOICE, installs it as a firm's server would (the Debian package, then the
# server's set-up) and starts it as the user who ran this script.
#
# The program folder /opt/ORVA_INVOICE stays root's and read-only; the firm's data are in
# /var/lib/ORVA_INVOICE, reached through the group orva-invoice, to which the user is added;
# the machine's settings (server, the program's own database account) are in
# /etc/orva-invoice. SYSDBA's password is read by the set-up alone, as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

"$root/scripts/build.sh"
"$root/scripts/package.sh" "$root/build" >/dev/null
deb=$(ls "$root"/build/package/orva-invoice_*.deb)
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" >/dev/null

"$root/scripts/start-server.sh"
# Without a service manager the set-up restarts the server the way start-server.sh starts it.
restart=""
[ -d /run/systemd/system ] || restart="$root/scripts/start-server.sh --restart"
$SUDO env ORVA_FB_RESTART="$restart" /opt/ORVA_INVOICE/orva-setup server

user=${SUDO_USER:-$(id -un)}
if [ "$user" != root ]; then
  $SUDO adduser "$user" orva-invoice >/dev/null
fi

cd /opt/ORVA_INVOICE
# A group just joined counts from the next login; sg gives it to this start already.
run=(./ORVA_INVOICE)
if [ "$(id -u)" -ne 0 ] && ! id -nG | tr ' ' '\n' | grep -qx orva-invoice; then
  run=(sg orva-invoice -c ./ORVA_INVOICE)
fi
# Without a display (a bare server, a container), the program runs in a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting ORVA INVOICE in a virtual display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
fi
exec "${run[@]}"
