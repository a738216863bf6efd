#!/usr/bin/env bash
# The package installed on a clean Debian 12, as a firm's administrator and clerk meet it.
#
#   scripts/install-rehearsal.sh [--deb FILE] [BUILD_DIR]   (default build-test; run as root)
#
# Uses BUILD_DIR/package/orva-invoice_*.deb (scripts/package.sh), or the .deb given with --deb
# (a package built elsewhere; the root's cache and the logs stay in BUILD_DIR all the same). A minbase Debian 12 root
# is made with mmdebstrap from this machine's own apt sources and cached as a tarball in
# BUILD_DIR/install-rehearsal/ (its name carries a hash of the package list and the sources,
# so it is made again only when they change). It holds, besides the tools of the rehearsal,
# every package the .deb depends on: the run has no route out, so `apt-get install` must
# succeed from what the root holds. They are read from the .deb's Depends rather than got by
# installing the .deb once and purging it: a purge keeps the firm's data, group and folders,
# and the rehearsal must meet the package as a first install.
#
# Each run works in its own mount, PID, UTS and network namespaces (loopback only), in a
# temporary folder of BUILD_DIR removed at the end, also on failure; the root is extracted
# there onto a memory file system mounted in the run's own mount namespace, so it goes with
# the namespace whatever ends the run. Steps print one row each (step, result, seconds, what
# was seen). Exit status 1 when a step failed.
#
# The server's set-up is what the README lists for it, run in order as root in the folder
# holding the .deb: the code lines between the lines
#     <!-- server-setup:begin -->   and   <!-- server-setup:end -->
# one command a line (indented or fenced; a trailing backslash continues it; lines starting
# with # are skipped), the README's <clerk> standing for the rehearsal's clerk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
  inside=1
  shift
else
  inside=0
fi

# ============================================================================================
# Outside: the cached root, the temporary copy, the namespaces.
# ============================================================================================
if [ "$inside" = 0 ]; then
  given_deb=""
  if [ "${1:-}" = --deb ]; then
    given_deb=$(realpath -e "${2:?--deb FILE}")
    shift 2
  fi
  build=$(mkdir -p "${1:-$root/build-test}" && cd "${1:-$root/build-test}" && pwd)
  [ "$(id -u)" -eq 0 ] || { echo "the rehearsal needs root (namespaces, chroot)" >&2; exit 1; }
  command -v mmdebstrap >/dev/null || { echo "mmdebstrap missing: scripts/install-deps.sh" >&2; exit 1; }
  if [ -n "$given_deb" ]; then
    debs=("$given_deb")
  else
    mapfile -t debs < <(ls "$build"/package/orva-invoice_*.deb 2>/dev/null)
  fi
  [ ${#debs[@]} -eq 1 ] || { echo "expected one $build/package/orva-invoice_*.deb (scripts/package.sh)" >&2; exit 1; }
  deb=${debs[0]}
  sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$sources" ] || { echo "missing $sources" >&2; exit 1; }
  t0=$(date +%s)

  # What the root holds: the rehearsal's tools and the package's dependencies (first of each
  # alternative, without versions: the suite's own versions are the ones an install gets).
  tools=(netbase iproute2 procps adduser passwd xvfb xauth openbox xdotool x11-utils
    imagemagick fonts-liberation2 weston qt6-wayland dbus firebird3.0-utils 7zip
    polkitd pkexec expect)
  mapfile -t deps < <(dpkg-deb -f "$deb" Pre-Depends Depends | sed -n 's/^[A-Za-z-]*: //p' |
    tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$')
  mapfile -t packages < <(printf '%s\n' "${tools[@]}" "${deps[@]}" | sort -u)
  # An installed Debian 12's /etc/hosts (minbase has none); its ::1 line beside 127.0.0.1
  # is what decides where a server bound to "localhost" listens.
  hostname=orva-poste
  hosts="127.0.0.1	localhost
127.0.1.1	$hostname

# The following lines are desirable for IPv6 capable hosts
::1     localhost ip6-localhost ip6-loopback
ff02::1 ip6-allnodes
ff02::2 ip6-allrouters"
  cache_dir=$build/install-rehearsal
  mkdir -p "$cache_dir"
  printf '%s\n' "$hosts" >"$cache_dir/hosts"
  mm=(mmdebstrap --variant=minbase --mode=root --format=tar
    --include="$(IFS=,; echo "${packages[*]}")"
    --customize-hook="copy-in $cache_dir/hosts /etc"
    --customize-hook="echo $hostname >\"\$1/etc/hostname\"")
  # The key leaves out the build folder's own path, so a copied or moved cache still serves.
  key=$( { printf '%s\n' "${mm[@]//$cache_dir/}"; cat "$sources"; printf '%s\n' "$hosts"; } |
    sha256sum | cut -c1-16)
  tarball=$cache_dir/debian12-minbase-$key.tar
  if [ -f "$tarball" ]; then
    echo "cached root: $tarball"
    cache_state=reused
  else
    # Older roots (other inputs) and one left half made only take room.
    find "$cache_dir" -maxdepth 1 -name 'debian12-minbase-*.tar*' -delete
    echo "making the root (${#packages[@]} packages asked): $tarball"
    nice "${mm[@]}" bookworm "$tarball.part" "$sources" >"$cache_dir/mmdebstrap.log" 2>&1 ||
      { tail -n 30 "$cache_dir/mmdebstrap.log" >&2; rm -f "$tarball.part"; exit 1; }
    mv "$tarball.part" "$tarball"
    cache_state=made
  fi
  t_cache=$(date +%s)

  work=$(mktemp -d "$build/install-rehearsal/run.XXXXXX")
  cleanup() {
    # The root itself lived on a memory file system mounted in the rehearsal's own mount
    # namespace: it went with the namespace. --one-file-system guards against a mount left
    # here all the same.
    rm -rf --one-file-system "$work"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  chmod 0755 "$work"
  mkdir "$work/root"
  cp "$0" "$work/inside.sh"
  cp "$root/README.md" "$work/README.md"
  # The publisher's side, made here (minisign and python3 are the host's): a key, a copy of
  # the package's executable stamped newer and signed as the publisher signs, and the copies
  # the root updater must refuse.
  command -v minisign >/dev/null || { echo "minisign missing on this machine" >&2; exit 1; }
  upd=$work/update
  mkdir -p "$upd/deb" "$upd/refused"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$upd/deb" ./opt/ORVA_INVOICE/ORVA_INVOICE
  minisign -G -W -f -p "$upd/publisher.pub" -s "$upd/publisher.key" >/dev/null
  new_version=1.0.1.0
  record=ORVA_INVOICE.linux-$(uname -m)
  "$root/scripts/publish-update.sh" -r "$upd/Version.txt" "$upd/deb/opt/ORVA_INVOICE/ORVA_INVOICE" \
    "$new_version" "$upd/publisher.key" "$upd/signed" >/dev/null
  signed=$upd/signed/$record
  cp "$signed.minisig" "$upd/refused/signed.minisig"
  # Tampered: one byte of the signed copy changed after signing.
  cp "$signed" "$upd/refused/tampered"
  cp "$signed.minisig" "$upd/refused/tampered.minisig"
  printf '\xff' | dd of="$upd/refused/tampered" bs=1 seek=4096 conv=notrunc status=none
  # Another processor: the ELF header says aarch64 (e_machine 183), signed all the same.
  cp "$signed" "$upd/refused/other-cpu"
  printf '\xb7\x00' | dd of="$upd/refused/other-cpu" bs=1 seek=18 conv=notrunc status=none
  minisign -S -s "$upd/publisher.key" -m "$upd/refused/other-cpu" \
    -t "version:$new_version file:$record" >/dev/null
  # Unsigned: the newer copy with no signature.
  cp "$signed" "$upd/refused/unsigned"
  # The run's logs and screenshots outlive its root.
  logs=$cache_dir/logs
  rm -rf "$logs"
  mkdir -p "$logs"
  echo "root: $cache_state in $((t_cache - t0)) s"
  status=0
  # PID 1 of the new PID namespace is the inner script: when it ends, every process it
  # started ends with it.
  # A bound on the whole run, so that nothing inside can hang the test command.
  timeout --kill-after=10 1200 \
    unshare --mount --pid --net --uts --ipc --fork --kill-child --propagation private -- \
    env NEW_VERSION="$new_version" \
    bash "$work/inside.sh" --inside "$work" "$tarball" "$deb" "$hostname" "$logs" || status=$?
  echo "install rehearsal: $(( $(date +%s) - t0 )) s in all (root $cache_state)"
  exit "$status"
fi

# ============================================================================================
# Inside the namespaces: $R is the clean root, entered with chroot.
# ============================================================================================
ms() { date +%s%3N; }
work=$1
tarball=$2
deb=${3##*/}
hostname "$4"
LOG=$5
R=$work/root
# The clean root, on a memory file system of this mount namespace: nothing of it can outlive
# the run, whatever ends it (removing a disk copy took a minute on a busy disk).
t=$(ms)
mount -t tmpfs -o size=8g,mode=0755 rehearsal-root "$R"
tar -C "$R" --numeric-owner -xpf "$tarball"
cp "$3" "$R/root/"
cp -r "$work/update" "$R/root/update"
echo "root extracted in $(( ($(ms) - t) / 1000 )) s"
ip link set lo up
# No way out: loopback is the namespace's only interface.
[ "$(ip -o link show | wc -l)" -eq 1 ] || { echo "the network namespace has more than loopback" >&2; exit 1; }

# A minimal /dev, the namespace's own /proc, /sys, /run and /tmp.
mount -t proc proc "$R/proc"
mount -t sysfs sysfs "$R/sys"
mount -t tmpfs -o mode=0755,nosuid dev "$R/dev"
for d in null zero full random urandom tty; do
  touch "$R/dev/$d"
  mount --bind "/dev/$d" "$R/dev/$d"
done
mkdir -p "$R/dev/pts" "$R/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$R/dev/pts"
ln -s pts/ptmx "$R/dev/ptmx"
mount -t tmpfs -o mode=1777 shm "$R/dev/shm"
ln -s /proc/self/fd "$R/dev/fd"
mount -t tmpfs -o mode=0755 run "$R/run"
mount -t tmpfs -o mode=1777 tmp "$R/tmp"

in_root() { chroot "$R" env -i PATH=/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
# Started with `&`, a shell function runs in a subshell: exec makes $! the program itself, so
# that stopping it by its id stops the program and not a shell waiting for it.
in_root_exec() { exec chroot "$R" env -i PATH=/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
log() { printf '[%s] %s\n' "$(date +%T)" "$*"; }

rows=()
failed=0
STEP_DETAIL=""
# A step function returns 0 (passed) or 1 (failed); STEP_DETAIL says what was seen.
step() { # NAME FUNCTION
  local start rc=0 what seconds elapsed
  start=$(ms)
  STEP_DETAIL=""
  log "step: $1"
  "$2" >>"$LOG/steps.log" 2>&1 || rc=$?
  elapsed=$(( $(ms) - start ))
  seconds=$(printf '%d.%01d' $((elapsed / 1000)) $((elapsed % 1000 / 100)))
  case $rc in
  0) what=ok ;;
  *) what=FAIL; failed=1 ;;
  esac
  rows+=("$(printf '%-52s %-8s %6s  %s' "$1" "$what" "$seconds" "$STEP_DETAIL")")
  log "  $what ($seconds s) $STEP_DETAIL"
}

# --- the clerk's session ----------------------------------------------------------------------
CLERK=clerk
as_clerk() { # runs a command as the clerk, in his session's environment
  in_root setpriv --reuid="$CLERK" --regid="$CLERK" --init-groups \
    env HOME="/home/$CLERK" USER="$CLERK" LOGNAME="$CLERK" XDG_RUNTIME_DIR="$CLERK_RUN" \
    "${SESSION_ENV[@]}" "$@"
}
as_clerk_exec() {
  in_root_exec setpriv --reuid="$CLERK" --regid="$CLERK" --init-groups \
    env HOME="/home/$CLERK" USER="$CLERK" LOGNAME="$CLERK" XDG_RUNTIME_DIR="$CLERK_RUN" \
    "${SESSION_ENV[@]}" "$@"
}

# The desktop entry's Exec line and working folder, field codes removed.
desktop_exec() {
  local entry=$R/usr/share/applications/orva-invoice.desktop
  [ -f "$entry" ] || return 1
  EXEC=$(sed -n '/^\[Desktop Entry\]/,/^\[/ s/^Exec=//p' "$entry" | head -n 1 | sed 's/ *%[fFuUdDnNickvm]//g')
  EXEC_DIR=$(sed -n '/^\[Desktop Entry\]/,/^\[/ s/^Path=//p' "$entry" | head -n 1)
  [ -n "$EXEC" ]
}

start_program() { # LOGFILE: started as the clerk from the desktop entry; PROGRAM_PID is its id
  desktop_exec || { STEP_DETAIL="no Exec line in the desktop entry"; return 1; }
  # Exec is split as a desktop would (no quoting in our entry).
  read -r -a argv <<<"$EXEC"
  in_root_exec setpriv --reuid="$CLERK" --regid="$CLERK" --init-groups \
    env HOME="/home/$CLERK" USER="$CLERK" LOGNAME="$CLERK" XDG_RUNTIME_DIR="$CLERK_RUN" \
    "${SESSION_ENV[@]}" QT_LOGGING_RULES="orva.startup.info=true" \
    sh -c 'cd "$1" 2>/dev/null || cd; shift; umask 022; exec "$@"' sh "${EXEC_DIR:-/}" "${argv[@]}" \
    >"$1" 2>&1 &
  PROGRAM_PID=$!
}

# SIGTERM, then SIGKILL after a few seconds: no stop may hang the run (Firebird's server was
# seen to catch SIGTERM and never end).
stop_pid() { # PID
  local _
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

stop_program() {
  [ -n "${PROGRAM_PID:-}" ] || return 0
  stop_pid "$PROGRAM_PID"
  PROGRAM_PID=""
}

# Waits until the program's milestone (or its end); 0 when seen.
wait_milestone() { # LOGFILE TEXT TIMEOUT_S
  local deadline=$(( $(date +%s) + $3 ))
  while [ "$(date +%s)" -le "$deadline" ]; do
    grep -q " ms $2\$" "$1" 2>/dev/null && return 0
    kill -0 "$PROGRAM_PID" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}


# ============================================================================================
# The steps
# ============================================================================================

# --- the package, with no network -------------------------------------------------------------
step_package() {
  in_root apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "/root/$deb" \
    >"$LOG/apt-install.log" 2>&1 ||
    { STEP_DETAIL="apt-get install failed: $(grep -E '^E:|unmet|Depends' "$LOG/apt-install.log" | head -n 3 | tr '\n' ' ')"; return 1; }
  in_root dpkg-query -W -f='${Status} ${Version}' orva-invoice >"$LOG/dpkg-status" 2>&1
  grep -q 'install ok installed' "$LOG/dpkg-status" || { STEP_DETAIL="$(cat "$LOG/dpkg-status")"; return 1; }
  [ -x "$R/opt/ORVA_INVOICE/ORVA_INVOICE" ] || { STEP_DETAIL="no /opt/ORVA_INVOICE/ORVA_INVOICE"; return 1; }
  local newly
  newly=$(grep -c '^Setting up ' "$LOG/apt-install.log" || true)
  STEP_DETAIL="$(sed 's/install ok installed //' "$LOG/dpkg-status") with no network ($newly package(s) set up)"
  # Not in $(...): the watcher must be a child of this shell.
  watch_path_unit orva-invoice-update.path && STEP_DETAIL="$STEP_DETAIL; watching $WATCHING"
  return 0
}

# --- systemd's part, played by the rehearsal ------------------------------------------------
# No systemd runs in the namespaces, but /run/systemd/system is there, as on a booted Debian, so
# that the package and orva-setup take their systemd path. `systemctl` in the root records what
# it was asked and starts, stops and restarts Firebird as Debian's unit does (the server as the
# user firebird, Debian's own firebird.conf); a path unit of the package is watched from this
# shell: when its PathExists= appears, its service's ExecStart runs as root, as systemd would
# start the oneshot service.
install_systemd_stand_in() {
  mkdir -p "$R/run/systemd/system"
  # In /usr/bin, as systemd's would be: pkexec gives orva-setup a PATH without /usr/local.
  [ ! -e "$R/usr/bin/systemctl" ] ||
    in_root dpkg-divert --local --rename --add /usr/bin/systemctl >>"$LOG/steps.log" 2>&1
  cat >"$R/usr/bin/systemctl" <<'SH'
#!/bin/sh
# The rehearsal's stand-in for systemctl (no systemd in its namespaces).
echo "systemctl $*" >>/run/systemctl-calls.log
pidfile=/run/rehearsal-firebird3.0.pid
alive() { [ -f "$pidfile" ] && [ -d "/proc/$(cat "$pidfile")" ] &&
  ! grep -q '^State:[[:space:]]*Z' "/proc/$(cat "$pidfile")/status" 2>/dev/null; }
fb_stop() {
  alive || { rm -f "$pidfile"; return 0; }
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null
  i=0
  while alive && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  # Firebird was seen to catch SIGTERM and never end.
  kill -9 "$pid" 2>/dev/null
  i=0
  while alive && [ $i -lt 20 ]; do sleep 0.1; i=$((i + 1)); done
  rm -f "$pidfile"
}
fb_start() {
  alive && return 0
  install -d -o firebird -g firebird -m 0755 /run/firebird3.0
  setsid setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird \
    </dev/null >>/var/log/firebird3.0-rehearsal.log 2>&1 &
  echo $! >"$pidfile"
  i=0
  while [ $i -lt 100 ]; do
    ss -Hltn 'sport = :3050' | grep -q . && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
verb=""
unit=""
for a in "$@"; do
  case $a in -*) ;; *) if [ -z "$verb" ]; then verb=$a; elif [ -z "$unit" ]; then unit=$a; fi ;; esac
done
case "$unit" in firebird3.0 | firebird3.0.service) ;; *) exit 0 ;; esac
case $verb in
start) fb_start ;;
stop) fb_stop ;;
restart | try-restart | reload-or-restart) fb_stop; fb_start ;;
is-active) alive ;;
*) exit 0 ;;
esac
SH
  chmod 0755 "$R/usr/bin/systemctl"
}

listening() { in_root ss -Hltn 'sport = :3050' | awk '{print $4}' | sort | tr '\n' ' '; }

# --- the Firebird server, as Debian's unit starts it ------------------------------------------
step_firebird() {
  in_root systemctl start firebird3.0 || { STEP_DETAIL="systemctl start firebird3.0 failed"; return 1; }
  in_root ss -ltnp >"$LOG/ss-first.txt" 2>&1 || true
  FIRST_LISTEN=$(listening)
  [ -n "$FIRST_LISTEN" ] || { STEP_DETAIL="nothing listens on 3050"; return 1; }
  local v4=no
  in_root bash -c ': </dev/tcp/127.0.0.1/3050' 2>/dev/null && v4=yes
  STEP_DETAIL="Debian's firebird.conf: listens on ${FIRST_LISTEN}; 127.0.0.1:3050 answers: $v4"
}

unit_file() { # NAME: the package's unit file in the root, if any
  local d
  for d in usr/lib/systemd/system lib/systemd/system etc/systemd/system; do
    [ -f "$R/$d/$1" ] && { echo "$R/$d/$1"; return 0; }
  done
  return 1
}

PATH_UNIT_PIDS=()
watch_path_unit() { # NAME.path
  local path_unit service watched exec
  path_unit=$(unit_file "$1") || return 1
  service=$(sed -n 's/^Unit=//p' "$path_unit" | head -n 1)
  service=$(unit_file "${service:-${1%.path}.service}") || return 1
  watched=$(sed -n 's/^PathExists=//p; s/^PathExistsGlob=//p' "$path_unit" | head -n 1)
  exec=$(sed -n 's/^ExecStart=[-+!@]*//p' "$service" | head -n 1)
  [ -n "$watched" ] && [ -n "$exec" ] || return 1
  (
    while :; do
      if compgen -G "$R$watched" >/dev/null; then
        echo "[$(date +%T.%3N)] $watched exists: $exec"
        # shellcheck disable=SC2086 # split as systemd splits an unquoted command line
        in_root $exec </dev/null || echo "exit status $?"
        sleep 1
      fi
      sleep 0.2
    done
  ) >>"$LOG/${1%.path}.log" 2>&1 &
  PATH_UNIT_PIDS+=($!)
  WATCHING="$watched -> $exec"
}

# --- the server's set-up, exactly as the README lists it --------------------------------------
# The README's commands for the server sit between the lines (each alone on its line)
#   <!-- server-setup:begin -->  and  <!-- server-setup:end -->
# and run here in order as root, one `sh -e` each, in the folder holding the .deb (the README's
# `./orva-invoice_*.deb`); each must succeed.
readme_block() { # NAME: the code lines between the NAME markers, one command a line
  awk -v begin="<!-- $1:begin -->" -v end="<!-- $1:end -->" '
    { line = $0; gsub(/^[[:space:]]+|[[:space:]]+$/, "", line) }
    !found { if (line == begin) found = 1; next }
    line == end { closed = 1; exit }
    /^[[:space:]]*```/ || line == "" { next }
    { sub(/^    /, ""); print }
    END { if (found && !closed) print "unclosed " begin > "/dev/stderr" }' "$work/README.md" |
    sed -e ':a' -e '/\\$/N; s/\\\n[[:space:]]*/ /; ta'
}

step_server_setup() {
  readme_block server-setup >"$LOG/server-setup.sh"
  if [ ! -s "$LOG/server-setup.sh" ]; then
    STEP_DETAIL="the README has no server-setup block; server listens on $(listening)"
    return 1
  fi
  local n=0 line
  : >"$LOG/server-setup.out"
  while IFS= read -r line; do
    [ -n "${line// }" ] || continue
    case $line in \#*) continue ;; esac
    n=$((n + 1))
    line=${line//<clerk>/$CLERK}
    printf '$ %s\n' "$line" >>"$LOG/server-setup.out"
    in_root sh -ec 'cd /root && eval "$1"' sh "$line" >>"$LOG/server-setup.out" 2>&1 </dev/null ||
      { STEP_DETAIL="README command $n failed: $line ($(tail -n 1 "$LOG/server-setup.out"))"; return 1; }
  done <"$LOG/server-setup.sh"
  # orva-setup restarted the server itself (systemctl, the stand-in above).
  in_root ss -ltnp >"$LOG/ss-after-setup.txt" 2>&1 || true
  AFTER_LISTEN=$(listening)
  STEP_DETAIL="$n commands; listens on ${AFTER_LISTEN}(before: ${FIRST_LISTEN}); $(grep -c '^systemctl restart firebird3.0' "$R/run/systemctl-calls.log" 2>/dev/null || echo 0) restart(s) by systemctl"
  grep -q '^systemctl restart firebird3.0' "$R/run/systemctl-calls.log" 2>/dev/null ||
    { STEP_DETAIL="$STEP_DETAIL: orva-setup did not restart Firebird through systemctl"; return 1; }
  # The program on the server connects to 127.0.0.1: the server must answer there.
  [[ " $AFTER_LISTEN" == *" 127.0.0.1:3050 "* || " $AFTER_LISTEN" == *" 0.0.0.0:3050 "* || " $AFTER_LISTEN" == *" *:3050 "* ]] ||
    { STEP_DETAIL="$STEP_DETAIL: not on 127.0.0.1:3050"; return 1; }
  in_root bash -c ': </dev/tcp/127.0.0.1/3050' 2>/dev/null ||
    { STEP_DETAIL="$STEP_DETAIL: no answer on 127.0.0.1:3050"; return 1; }
  STEP_DETAIL="$STEP_DETAIL; 127.0.0.1:3050 answers"
}

# --- the clerk, the administrator, the system bus and polkit ---------------------------------
# The clerk is an ordinary user; the administrator (group sudo, which Debian's polkit rules
# take for administrators) confirms the workstation's set-up with his password, through the
# system bus, polkitd and a textual authentication agent of the clerk's session.
ADMIN=gerant
ADMIN_PASSWORD=mot-de-passe-du-gerant
step_clerk() {
  in_root useradd --create-home --shell /bin/bash "$CLERK" >>"$LOG/steps.log" 2>&1 ||
    { STEP_DETAIL="useradd $CLERK failed"; return 1; }
  in_root useradd --create-home --shell /bin/bash --groups sudo "$ADMIN" >>"$LOG/steps.log" 2>&1 ||
    { STEP_DETAIL="useradd $ADMIN failed"; return 1; }
  printf '%s:%s\n' "$ADMIN" "$ADMIN_PASSWORD" | in_root chpasswd
  local uid
  uid=$(in_root id -u "$CLERK")
  CLERK_RUN=/run/user/$uid
  install -d -o "$uid" -g "$uid" -m 0700 "$R$CLERK_RUN"
  # The system bus; polkitd is started by it on the first request, as on a desktop.
  in_root sh -c 'mkdir -p /run/dbus && dbus-uuidgen --ensure && dbus-daemon --system --fork' \
    >>"$LOG/dbus.log" 2>&1 || { STEP_DETAIL="the system bus did not start"; return 1; }
  in_root pkaction --action-id com.orva-invoice.setup --verbose >"$LOG/pkaction.txt" 2>&1 ||
    { STEP_DETAIL="polkit does not answer for com.orva-invoice.setup: $(tail -n 1 "$LOG/pkaction.txt")"; return 1; }
  STEP_DETAIL="$(in_root id "$CLERK"); $ADMIN in sudo; polkit: $(grep -m1 'implicit active' "$LOG/pkaction.txt" | tr -s ' ')"
}

# --- X11: Xvfb and openbox, the program from its desktop entry ---------------------------------
X_PIDS=()
start_x11() {
  local fifo=$R/tmp/xvfb-display fd
  install -d -m 1777 "$R/tmp/.X11-unix"
  mkfifo -m 0666 "$fifo"
  # Opened both ways, so that a server dying before it writes cannot block the open.
  exec {fd}<>"$fifo"
  SESSION_ENV=()
  as_clerk_exec sh -c 'exec Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp -dpi 96 -ardelay 60000 3>/tmp/xvfb-display' \
    >"$LOG/xvfb.log" 2>&1 &
  X_PIDS+=($!)
  local number
  read -r -t 20 -u "$fd" number || true
  exec {fd}<&-
  rm -f "$fifo"
  [ -n "$number" ] || return 1
  DISPLAY_NAME=:$number
  SESSION_ENV=(DISPLAY="$DISPLAY_NAME" QT_QPA_PLATFORM=xcb)
  as_clerk_exec openbox --sm-disable >"$LOG/openbox.log" 2>&1 &
  X_PIDS+=($!)
  local _
  for _ in $(seq 1 100); do
    as_clerk xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'WINDOW' && return 0
    sleep 0.2
  done
  return 1
}

shot() { # NAME [WINDOW]: a PNG of the screen or a window, kept in the logs
  as_clerk import -window "${2:-root}" "/tmp/$1.png" >/dev/null 2>&1 &&
    cp "$R/tmp/$1.png" "$LOG/$1.png"
}

# The program's windows (openbox gives each its class).
program_windows() { as_clerk xdotool search --onlyvisible --class ORVA_INVOICE 2>/dev/null || true; }

# The program's window of a title, visible; empty when none.
window_named() { as_clerk xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }

ASSISTANT_TITLE="ORVA INVOICE - Premier démarrage de ce poste"
step_x11() {
  start_x11 || { STEP_DETAIL="Xvfb or openbox did not start"; return 1; }
  X11_ENV=("${SESSION_ENV[@]}")
  # The README's server set-up wrote the server's address; without it this workstation is
  # one not set up yet, whose first start opens the assistant.
  rm -f "$R/etc/orva-invoice/SERVEUR_ORVA_FB.ini"
  start_program "$LOG/program-x11.log" || return 1
  local _
  ASSISTANT_WID=""
  for _ in $(seq 1 150); do
    ASSISTANT_WID=$(window_named "$ASSISTANT_TITLE")
    [ -n "$ASSISTANT_WID" ] && break
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    sleep 0.2
  done
  sleep 1
  shot x11-assistant || true
  local uid
  uid=$(awk '/^Uid:/ {print $2}' "$R/proc/$PROGRAM_PID/status" 2>/dev/null || true)
  if [ -n "$uid" ] && [ "$uid" != "$(in_root id -u "$CLERK")" ]; then
    STEP_DETAIL="the program runs as uid $uid, not as $CLERK"
    return 1
  fi
  local names
  names=$(for w in $(program_windows); do as_clerk xdotool getwindowname "$w"; done | paste -sd '|')
  [ -n "$ASSISTANT_WID" ] ||
    { STEP_DETAIL="no assistant; windows: ${names:-none}; $(tail -n 2 "$LOG/program-x11.log" | tr '\n' ' ')"; return 1; }
  STEP_DETAIL="as $CLERK (uid $uid): \"$ASSISTANT_TITLE\"; shot x11-assistant.png"
}

# The administrator's authentication: pkttyagent registered for the program's process (the
# subject pkexec asks about is its caller), driven through a pty by expect, answering the
# administrator's password when asked.
AGENT_PID=""
start_agent() { # PID of the program
  cat >"$R/tmp/agent.exp" <<EXP
set timeout 300
log_user 1
spawn pkttyagent --process $1
expect {
  -re "assword: *\\\$" {
    # The agent turns the echo off after its prompt: a password sent before that is read
    # by nobody (seen on a loaded machine).
    sleep 1
    send "$ADMIN_PASSWORD\\r"
    exp_continue
  }
  -re "AUTHENTICATION FAILED" { puts "\\n(agent: authentication failed)"; exit 4 }
  -re "AUTHENTICATION COMPLETE" { puts "\\n(agent: authentication complete)"; exp_continue }
  -re "Error registering" { exit 3 }
  eof { exit 0 }
  timeout { exit 2 }
}
EXP
  chmod 0644 "$R/tmp/agent.exp"
  as_clerk_exec expect -f /tmp/agent.exp >"$LOG/agent.log" 2>&1 &
  AGENT_PID=$!
  sleep 1
  kill -0 "$AGENT_PID" 2>/dev/null
}

step_assistant() {
  [ -n "${ASSISTANT_WID:-}" ] || { STEP_DETAIL="no assistant to complete"; return 1; }
  start_agent "$PROGRAM_PID" || { STEP_DETAIL="the agent did not register: $(tail -n 2 "$LOG/agent.log" | tr '\n' ' ')"; return 1; }
  # "Ce poste est le serveur" is the assistant's first choice; "Terminer" is the second of
  # the two buttons at the bottom right (Vérifier is alone at the left), clicked by the mouse.
  eval "$(as_clerk xdotool getwindowgeometry --shell "$ASSISTANT_WID")"
  as_clerk xdotool windowactivate --sync "$ASSISTANT_WID" >/dev/null 2>&1 || true
  as_clerk xdotool mousemove --window "$ASSISTANT_WID" $((WIDTH - 135)) $((HEIGHT - 22)) click 1
  local seen=0
  wait_milestone "$LOG/program-x11.log" "login window shown" 90 && seen=1
  shot x11-after-assistant || true
  local auth="no"
  grep -q 'authentication complete' "$LOG/agent.log" && auth="yes"
  stop_pid "$AGENT_PID"
  if [ "$seen" = 0 ]; then
    STEP_DETAIL="no login window after Terminer; agent authenticated: $auth; $(tail -n 2 "$LOG/program-x11.log" | tr '\n' ' ')"
    return 1
  fi
  X11_LOGIN=1
  [ -f "$R/etc/orva-invoice/SERVEUR_ORVA_FB.ini" ] ||
    { STEP_DETAIL="login window, but no SERVEUR_ORVA_FB.ini written"; return 1; }
  [ "$auth" = yes ] || { STEP_DETAIL="login window, but the agent saw no authentication"; return 1; }
  STEP_DETAIL="\"Terminer\": pkexec, polkit, $ADMIN's password by pkttyagent; orva-setup server ran; login window; shot x11-after-assistant.png"
}

step_login() {
  if [ -z "${X11_LOGIN:-}" ]; then
    STEP_DETAIL="no login window to log in at"
    return 1
  fi
  log_in x11-login
}

log_in() { # SHOT: logs in as admin/admin at the program's login window; 0 once the main window shows
  # As tests/shell/smoke_test.py does: the frameless login window found by its size, then
  # Enter, the password typed character by character, Enter.
  local login="" w _
  # The milestone is written as the window is shown; the X server may map it a moment later.
  for _ in $(seq 1 50); do
    for w in $(program_windows); do
      as_clerk xdotool getwindowgeometry --shell "$w" | grep -q '^WIDTH=759$' && login=$w
    done
    [ -n "$login" ] && break
    sleep 0.2
  done
  [ -n "$login" ] || { STEP_DETAIL="login window not found by its size"; return 1; }
  as_clerk xdotool windowactivate "$login" || true
  as_clerk xdotool windowfocus "$login" || true
  sleep 0.3
  as_clerk xdotool key --clearmodifiers Return
  as_clerk xdotool type --delay 40 admin
  as_clerk xdotool key --clearmodifiers Return
  local title="ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES" main=""
  for _ in $(seq 1 100); do
    main=$(as_clerk xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)
    [ -n "$main" ] && break
    sleep 0.2
  done
  shot "$1" || true
  [ -n "$main" ] || { STEP_DETAIL="the main window did not open after the login"; return 1; }
  STEP_DETAIL="logged in (admin/admin by xdotool): main window \"$title\"; shot $1.png"
}

stop_x11() {
  stop_program
  local p
  for p in "${X_PIDS[@]}"; do stop_pid "$p"; done
  X_PIDS=()
}

# --- Wayland: weston's headless compositor, Qt's wayland plugin --------------------------------
step_wayland() {
  local socket=wayland-orva
  SESSION_ENV=()
  # Pixman renders the headless output so that a screenshot has pixels; --debug lets a
  # client of the session take it.
  as_clerk_exec weston --backend=headless-backend.so --use-pixman --width=1400 --height=900 \
    --socket="$socket" --idle-time=0 --debug >"$LOG/weston.log" 2>&1 &
  local weston=$! _
  for _ in $(seq 1 100); do
    [ -S "$R$CLERK_RUN/$socket" ] && break
    sleep 0.1
  done
  [ -S "$R$CLERK_RUN/$socket" ] || { STEP_DETAIL="weston did not start: $(tail -n 1 "$LOG/weston.log")"; return 1; }
  SESSION_ENV=(WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland)
  start_program "$LOG/program-wayland.log" || return 1
  local seen=0
  wait_milestone "$LOG/program-wayland.log" "login window shown" 30 && seen=1
  sleep 1
  local shotinfo="no screenshot"
  rm -f "$R/home/$CLERK"/wayland-screenshot*.png
  if as_clerk sh -c 'cd "$HOME" && exec weston-screenshooter' >>"$LOG/weston.log" 2>&1; then
    local f
    f=$(ls "$R/home/$CLERK"/wayland-screenshot*.png 2>/dev/null | head -n 1)
    [ -n "$f" ] && cp "$f" "$LOG/wayland-start.png" && shotinfo="shot wayland-start.png"
  fi
  local platform_error
  platform_error=$(grep -m 1 -i 'could not load the qt platform\|failed to create wl_display\|no qt platform' \
    "$LOG/program-wayland.log" || true)
  stop_program
  stop_pid "$weston"
  SESSION_ENV=("${X11_ENV[@]}")
  [ -z "$platform_error" ] || { STEP_DETAIL="Qt's wayland plugin: $platform_error"; return 1; }
  if [ "$seen" = 1 ]; then
    STEP_DETAIL="login window shown under weston (wayland); $shotinfo"
    return 0
  fi
  STEP_DETAIL="no login window; $shotinfo; $(grep -v '^\s*$' "$LOG/program-wayland.log" | tail -n 1)"
  return 1
}

# --- hostile entries, the publisher's key, the updates -----------------------------------------
DATA=/var/lib/ORVA_INVOICE
SPOOL=$DATA/update-request
EXE=/opt/ORVA_INVOICE/ORVA_INVOICE
SECRET=/etc/rehearsal-root-only
sha() { sha256sum "$R$1" | cut -c1-64; }

# The program started from its entry, logged in, its main window open within BOUND seconds.
start_and_log_in() { # LOGFILE SHOT BOUND
  start_program "$1" || return 1
  if ! wait_milestone "$1" "login window shown" "$3"; then
    shot "$2-no-login" || true
    STEP_DETAIL="no login window within $3 s (windows: $(for w in $(program_windows); do as_clerk xdotool getwindowname "$w"; done | paste -sd '|'); $2-no-login.png): $(tail -n 1 "$1")"
    return 1
  fi
  X11_LOGIN=1
  log_in "$2"
}

step_hostile() {
  local token
  token="ROOT-ONLY-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  in_root sh -c "umask 077; echo $token >$SECRET"
  local planted=(
    "ln -s $SECRET $DATA/PARTAGE/Updates/ORVA_INVOICE"
    "mkfifo $DATA/PARTAGE/Updates/ORVA_INVOICE.minisig"
    "ln -s $SECRET $DATA/PARTAGE/ARCHIVE/BASE_ORVA_FB_GLOBAL__2026-12-01__10-00.zip"
    "mkfifo $DATA/PARTAGE/ARCHIVE/BASE_ORVA_FB_GLOBAL__2026-12-02__10-00.zip")
  local c
  for c in "${planted[@]}"; do
    as_clerk sh -c "$c" || { STEP_DETAIL="the clerk could not plant: $c"; return 1; }
  done
  local t0
  t0=$(ms)
  start_and_log_in "$LOG/program-hostile.log" x11-hostile 30 || return 1
  local took=$(( ($(ms) - t0) / 1000 ))
  # The update window checks Updates as the main window opens: give it time to look.
  sleep 8
  kill -0 "$PROGRAM_PID" 2>/dev/null || { STEP_DETAIL="the program ended: $(tail -n 2 "$LOG/program-hostile.log" | tr '\n' ' ')"; return 1; }
  local main
  main=$(window_named "ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES")
  [ -n "$main" ] || { STEP_DETAIL="the main window is gone"; return 1; }
  stop_program
  # Nothing of the root-only file reached anywhere (FIFOs skipped, never opened).
  local leaked
  leaked=$(cd "$R" && grep -rlsF -D skip --exclude-dir=proc --exclude-dir=sys "$token" \
    home tmp run var opt etc 2>/dev/null | grep -vx "${SECRET#/}" || true)
  [ -z "$leaked" ] || { STEP_DETAIL="the root-only file's text reached: $leaked"; return 1; }
  local left
  left=$(ls -A "$R$SPOOL")
  [ -z "$left" ] || { STEP_DETAIL="something was handed to the updater: $left"; return 1; }
  STEP_DETAIL="links to a root-only file and FIFOs planted by $CLERK; started and logged in in ${took} s, running 8 s more; nothing copied, spool empty"
  in_root rm -f "$DATA/PARTAGE/Updates/ORVA_INVOICE" "$DATA/PARTAGE/Updates/ORVA_INVOICE.minisig" \
    "$DATA/PARTAGE/ARCHIVE/BASE_ORVA_FB_GLOBAL__2026-12-01__10-00.zip" \
    "$DATA/PARTAGE/ARCHIVE/BASE_ORVA_FB_GLOBAL__2026-12-02__10-00.zip"
}

step_publisher_key() {
  local key
  key=$(tail -n 1 "$R/root/update/publisher.pub")
  printf '%s' "$key" | in_root /opt/ORVA_INVOICE/orva_settings --machine set UpdatePublisherKey \
    >>"$LOG/steps.log" 2>&1 || { STEP_DETAIL="root could not set UpdatePublisherKey"; return 1; }
  grep -qF "$key" "$R/etc/orva-invoice/machine.ini" || { STEP_DETAIL="machine.ini lacks the key root set"; return 1; }
  local before
  before=$(sha /etc/orva-invoice/machine.ini)
  local other=RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3
  if as_clerk sh -c "echo 'UpdatePublisherKey=\"$other\"' >>/etc/orva-invoice/machine.ini" 2>>"$LOG/steps.log"; then
    STEP_DETAIL="the clerk wrote machine.ini"; return 1
  fi
  if printf '%s' "$other" | as_clerk /opt/ORVA_INVOICE/orva_settings --machine set UpdatePublisherKey \
    >>"$LOG/steps.log" 2>&1; then
    STEP_DETAIL="orva_settings --machine set succeeded for the clerk"; return 1
  fi
  [ "$(sha /etc/orva-invoice/machine.ini)" = "$before" ] || { STEP_DETAIL="machine.ini changed"; return 1; }
  STEP_DETAIL="set by root with orva_settings; as $CLERK: writing machine.ini and orva_settings --machine set both refused, file unchanged ($(in_root stat -c '%U:%G %a' /etc/orva-invoice/machine.ini))"
}

# The version stamped in an executable's version note (read here, outside the root).
note_version() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
shoff, = struct.unpack_from("<Q", data, 0x28)
shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
def section(i):
    base = shoff + i * shentsize
    name, = struct.unpack_from("<I", data, base)
    off, size = struct.unpack_from("<QQ", data, base + 0x18)
    return name, off, size
_, stroff, _ = section(shstrndx)
for i in range(shnum):
    name, off, size = section(i)
    if data[stroff + name:].split(b"\0", 1)[0] == b".note.orva.version":
        namesz, descsz, ntype = struct.unpack_from("<III", data, off)
        desc = off + 12 + (namesz + 3) // 4 * 4
        _, ms, ls = struct.unpack_from("<III", data, desc)
        print("%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
        break
PY
}

# The clerk's processes running the installed executable: "PID SHA256" lines.
clerk_programs() {
  local p uid
  uid=$(in_root id -u "$CLERK")
  for p in "$R"/proc/[0-9]*; do
    # Seen from outside the root, a link in /proc names the root's path too.
    case $(readlink "$p/exe" 2>/dev/null) in "$EXE" | "$R$EXE") ;; *) continue ;; esac
    [ "$(awk '/^Uid:/ {print $2}' "$p/status" 2>/dev/null)" = "$uid" ] || continue
    echo "${p##*/} $(sha256sum "$p/exe" 2>/dev/null | cut -c1-64)"
  done
}

step_update() {
  local new_sha old_sha old_version
  new_sha=$(sha /root/update/signed/ORVA_INVOICE.linux-x86_64)
  old_sha=$(sha "$EXE")
  old_version=$(note_version "$R$EXE")
  install -d -m 0755 "$R/tmp/update-in"
  cp "$R/root/update/signed/ORVA_INVOICE.linux-x86_64" "$R/tmp/update-in/ORVA_INVOICE"
  cp "$R/root/update/signed/ORVA_INVOICE.linux-x86_64.minisig" "$R/tmp/update-in/ORVA_INVOICE.minisig"
  chmod 0644 "$R"/tmp/update-in/*
  as_clerk cp /tmp/update-in/ORVA_INVOICE /tmp/update-in/ORVA_INVOICE.minisig "$DATA/PARTAGE/Updates/" ||
    { STEP_DETAIL="the clerk could not place the copy in Updates"; return 1; }
  # Found in Updates at the start, the copy is verified, handed to the spool and installed by
  # the root updater before the login; the program then starts again by itself.
  start_program "$LOG/program-update.log" || return 1
  local first=$PROGRAM_PID _ installed=no
  for _ in $(seq 1 300); do
    [ "$(sha "$EXE")" = "$new_sha" ] && { installed=yes; break; }
    sleep 0.2
  done
  if [ "$installed" = no ]; then
    shot x11-update-not-installed || true
    STEP_DETAIL="not installed within 60 s (x11-update-not-installed.png): $(tail -n 2 "$LOG/orva-invoice-update.log" | tr '\n' ' ')"
    return 1
  fi
  # The program comes back by itself, as the clerk, running the new bytes.
  local back=""
  for _ in $(seq 1 150); do
    back=$(clerk_programs | awk -v old="$first" -v sha="$new_sha" '$1 != old && $2 == sha {print $1; exit}')
    [ -n "$back" ] && break
    sleep 0.2
  done
  wait "$first" 2>/dev/null || true
  [ -n "$back" ] || { STEP_DETAIL="installed, but no new process of the clerk runs it: $(tail -n 2 "$LOG/program-update.log" | tr '\n' ' ')"; return 1; }
  PROGRAM_PID=$back
  wait_milestone "$LOG/program-update.log" "login window shown" 30 ||
    { STEP_DETAIL="the new version ($back) shows no login window"; return 1; }
  X11_LOGIN=1
  log_in x11-updated || return 1
  local login_detail=$STEP_DETAIL
  local new_version
  new_version=$(note_version "$R$EXE")
  local bak="no .bak"
  [ -f "$R$EXE.bak" ] && [ "$(sha "$EXE.bak")" = "$old_sha" ] && bak=".bak = the old executable"
  stop_program
  STEP_DETAIL="$old_version -> $new_version by orva-updater (path unit stand-in, root; $(in_root stat -c '%U:%G %a' "$EXE")); the clerk's new process $back runs it ($bak); ${login_detail#logged in }"
  [ "$new_version" = "$NEW_VERSION" ] || { STEP_DETAIL="$STEP_DETAIL: expected $NEW_VERSION"; return 1; }
  in_root rm -f "$DATA/PARTAGE/Updates/ORVA_INVOICE" "$DATA/PARTAGE/Updates/ORVA_INVOICE.minisig"
}

# Each copy handed straight to the spool by the clerk, as a program of his could: the root
# updater refuses it and the executable stays byte for byte.
step_update_refused() {
  local before kind seen="" _
  before=$(sha "$EXE")
  install -d -m 0755 "$R/tmp/update-in"
  cp "$R"/root/update/refused/* "$R/tmp/update-in/"
  chmod 0644 "$R"/tmp/update-in/*
  for kind in tampered other-cpu unsigned oversized link; do
    as_clerk sh -ec '
      cd "$1"; rm -f request result ORVA_INVOICE ORVA_INVOICE.minisig
      case $2 in
      oversized) truncate -s 300M ORVA_INVOICE; cp /tmp/update-in/signed.minisig ORVA_INVOICE.minisig ;;
      link) ln -s "$3" ORVA_INVOICE; cp /tmp/update-in/signed.minisig ORVA_INVOICE.minisig ;;
      unsigned) cp /tmp/update-in/unsigned ORVA_INVOICE ;;
      *) cp "/tmp/update-in/$2" ORVA_INVOICE; cp "/tmp/update-in/$2.minisig" ORVA_INVOICE.minisig ;;
      esac
      printf "apply\n" >request' sh "$SPOOL" "$kind" "$SECRET" >>"$LOG/steps.log" 2>&1 ||
      { STEP_DETAIL="the clerk could not hand the $kind copy"; return 1; }
    local answer=""
    for _ in $(seq 1 150); do
      [ -f "$R$SPOOL/result" ] && answer=$(head -n 1 "$R$SPOOL/result") && [ -n "$answer" ] && break
      sleep 0.2
    done
    printf '%s: %s\n' "$kind" "$(tr '\n' ' ' <"$R$SPOOL/result" 2>/dev/null)" >>"$LOG/refused.txt"
    [ "$answer" = refused ] || { STEP_DETAIL="$kind: result \"${answer:-none}\""; return 1; }
    [ "$(sha "$EXE")" = "$before" ] || { STEP_DETAIL="$kind: the executable changed"; return 1; }
    in_root rm -f "$SPOOL/result" "$SPOOL/ORVA_INVOICE" "$SPOOL/ORVA_INVOICE.minisig" "$SPOOL/request"
    seen+="$kind "
  done
  STEP_DETAIL="refused: ${seen}(refused.txt); executable unchanged"
}

# --- the nightly backup: turned on as the README says, its service run as systemd would ---------
db_value() { # EXPRESSION: its value in the firm's database, read by root as SYSDBA
  in_root sh -c '. /etc/firebird/3.0/SYSDBA.password
    printf "%s\n" "select '"'"'V['"'"' || ($1) || '"'"']'"'"' from rdb\$database;" |
      ISC_USER=SYSDBA ISC_PASSWORD="$ISC_PASSWORD" isql-fb -q "127.0.0.1:$2"' sh "$1" \
    "$DATA/db/BASE_ORVA_FB_GLOBAL.FDB" 2>>"$LOG/steps.log" | sed -n 's/^V\[\(.*\)\]\s*$/\1/p'
}
db_exec() { # SQL: run in the firm's database by root as SYSDBA, committed
  in_root sh -c '. /etc/firebird/3.0/SYSDBA.password
    printf "%s\ncommit;\n" "$1" | ISC_USER=SYSDBA ISC_PASSWORD="$ISC_PASSWORD" isql-fb -q -bail "127.0.0.1:$2"' \
    sh "$1" "$DATA/db/BASE_ORVA_FB_GLOBAL.FDB" >>"$LOG/steps.log" 2>&1
}
step_backups() {
  local unit timer dropin
  unit=$(unit_file orva-invoice-backup.service) || { STEP_DETAIL="no orva-invoice-backup.service"; return 1; }
  timer=$(unit_file orva-invoice-backup.timer) || { STEP_DETAIL="no orva-invoice-backup.timer"; return 1; }
  grep -q 'enable.*orva-invoice-backup' "$R/run/systemctl-calls.log" 2>/dev/null &&
    { STEP_DETAIL="the package enabled the timer by itself"; return 1; }
  in_root /opt/ORVA_INVOICE/orva-setup backups on 21:30 >>"$LOG/steps.log" 2>&1 ||
    { STEP_DETAIL="orva-setup backups on 21:30 failed"; return 1; }
  grep -q '^systemctl enable .*orva-invoice-backup.timer' "$R/run/systemctl-calls.log" ||
    { STEP_DETAIL="the timer was not enabled"; return 1; }
  dropin=$(cat "$R"/etc/systemd/system/orva-invoice-backup.timer.d/*.conf 2>/dev/null)
  grep -q '^OnCalendar=\*-\*-\* 21:30:00$' <<<"$dropin" ||
    { STEP_DETAIL="no drop-in at 21:30: $dropin"; return 1; }
  # The service, as systemd starts it: its user, group, umask and command line.
  local user group umask exec before after zip
  user=$(sed -n 's/^User=//p' "$unit" | head -n 1)
  group=$(sed -n 's/^Group=//p' "$unit" | head -n 1)
  umask=$(sed -n 's/^UMask=//p' "$unit" | head -n 1)
  exec=$(sed -n 's/^ExecStart=[-+!@]*//p' "$unit" | head -n 1)
  in_root getent passwd "$user" >/dev/null || { STEP_DETAIL="no system user $user"; return 1; }
  # Something to bring back in the next step.
  db_exec "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM_REGISTRE) values ('F', 901, 'Repetition SARL');" ||
    { STEP_DETAIL="could not add a supplier"; return 1; }
  before=$(db_value "(select count(*) from FOURNISSEUR_CLIENT) || '/' || (select count(*) from OPERATION)")
  local home
  home=$(in_root getent passwd "$user" | cut -d: -f6)
  # shellcheck disable=SC2086 # split as systemd splits an unquoted command line
  in_root env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$home" USER="$user" \
    LOGNAME="$user" setpriv --reuid="$user" --regid="$group" --init-groups \
    sh -c 'umask "$1"; shift; exec "$@"' sh "${umask:-0022}" $exec >"$LOG/backup-service.log" 2>&1 ||
    { STEP_DETAIL="the service failed: $(tail -n 2 "$LOG/backup-service.log" | tr '\n' ' ')"; return 1; }
  zip=$(cd "$R$DATA/PARTAGE/ARCHIVE" && ls -t AUTO__*.zip 2>/dev/null | grep -v ECHEC | head -n 1)
  [ -n "$zip" ] || { STEP_DETAIL="no AUTO zip in $DATA/PARTAGE/ARCHIVE"; return 1; }
  local journal
  journal=$(db_value "(select RESULTAT || '/' || GENRE from SAUVEGARDE where NOM = '${zip%.zip}' or NOM = '$zip')")
  [[ $journal == OK/* ]] || { STEP_DETAIL="journal of $zip: '$journal'"; return 1; }
  as_clerk test -r "$DATA/PARTAGE/ARCHIVE/$zip" || { STEP_DETAIL="the clerk cannot read $zip"; return 1; }
  after=$(db_value "(select count(*) from FOURNISSEUR_CLIENT) || '/' || (select count(*) from OPERATION)")
  [ -n "$before" ] && [ "$before" = "$after" ] || { STEP_DETAIL="rows $before -> $after"; return 1; }
  AUTO_ZIP=$zip
  STEP_DETAIL="timer on at 21:30; service as $user:$group made $zip, journal $journal, clerk can read it"
}

# --- the server lost: database gone, brought back as the README's "Server lost" says -----------
step_server_lost() {
  [ -n "${AUTO_ZIP:-}" ] || { STEP_DETAIL="no backup from the step before"; return 1; }
  readme_block server-lost >"$LOG/server-lost.sh"
  [ -s "$LOG/server-lost.sh" ] || { STEP_DETAIL="the README has no server-lost block"; return 1; }
  stop_program
  local before after db=$DATA/db/BASE_ORVA_FB_GLOBAL.FDB
  before=$(db_value "(select count(*) from FOURNISSEUR_CLIENT) || '/' || (select count(*) from OPERATION) || '/' || (select count(*) from UTILISATEUR)")
  in_root systemctl stop firebird3.0
  in_root rm -f "$db"
  in_root systemctl start firebird3.0 || { STEP_DETAIL="Firebird did not start again"; return 1; }
  local n=0 line
  : >"$LOG/server-lost.out"
  while IFS= read -r line; do
    [ -n "${line// }" ] || continue
    case $line in \#*) continue ;; esac
    n=$((n + 1))
    line=${line//<archive>/${AUTO_ZIP%.zip}}
    printf '$ %s\n' "$line" >>"$LOG/server-lost.out"
    in_root sh -ec 'cd /root && eval "$1"' sh "$line" >>"$LOG/server-lost.out" 2>&1 </dev/null ||
      { STEP_DETAIL="README command $n failed: $line ($(tail -n 1 "$LOG/server-lost.out"))"; return 1; }
  done <"$LOG/server-lost.sh"
  [ -f "$R$db" ] || { STEP_DETAIL="no database after the README's commands"; return 1; }
  after=$(db_value "(select count(*) from FOURNISSEUR_CLIENT) || '/' || (select count(*) from OPERATION) || '/' || (select count(*) from UTILISATEUR)")
  [ -n "$before" ] && [ "$before" = "$after" ] || { STEP_DETAIL="rows $before -> $after"; return 1; }
  start_and_log_in "$LOG/after-restore.log" after-restore 60 ||
    { STEP_DETAIL="rows equal ($after) but the clerk could not log in again"; return 1; }
  STEP_DETAIL="$n README commands; rows equal ($after); the clerk logged in again"
}

# --- purge ------------------------------------------------------------------------------------------
step_purge() {
  stop_x11
  # What the firm keeps: the database, the archives and the machine's settings.
  in_root sh -c "umask 007; echo archive >'$DATA/PARTAGE/ARCHIVE/BASE_ORVA_FB_GLOBAL__2026-12-15__18-00.zip'"
  local kept
  kept=$(cd "$R" && find var/lib/ORVA_INVOICE etc/orva-invoice \( -name '*.FDB' -o -name '*.fdb' \
    -o -path '*ARCHIVE/*' -o -name 'SERVEUR_ORVA_FB.ini' -o -name machine.ini \) 2>/dev/null | sort)
  printf '%s\n' "$kept" >"$LOG/kept-before-purge.txt"
  grep -q '\.FDB$' <<<"$kept" || { STEP_DETAIL="no database was made before the purge"; return 1; }
  in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 orva-invoice >"$LOG/apt-purge.log" 2>&1 ||
    { STEP_DETAIL="apt-get purge failed"; return 1; }
  in_root dpkg-query -W -f='${Status}' orva-invoice >"$LOG/dpkg-status-purged" 2>&1 || true
  grep -q 'install ok installed' "$LOG/dpkg-status-purged" && { STEP_DETAIL="still installed"; return 1; }
  [ ! -e "$R$EXE" ] || { STEP_DETAIL="the executable is still there"; return 1; }
  local f missing=""
  for f in $kept; do [ -e "$R/$f" ] || [ -L "$R/$f" ] || missing+=" $f"; done
  [ -z "$missing" ] || { STEP_DETAIL="purge removed:$missing"; return 1; }
  STEP_DETAIL="purged; kept $(wc -l <<<"$kept") files ($(tr '\n' ' ' <<<"$kept" | cut -c1-160))"
}

install_systemd_stand_in
step "1 package installed with apt-get, no network" step_package
step "2 Firebird started as Debian's unit does" step_firebird
step "3 clerk, administrator (sudo), system bus, polkit" step_clerk
step "4 server set-up as the README lists it" step_server_setup

step "5 desktop entry, X11 (Xvfb): first-start assistant" step_x11
step "6 assistant completed, administrator's password" step_assistant
step "7 login window reached and logged in (X11)" step_login
stop_program
step "8 started from the desktop entry, Wayland (weston)" step_wayland
step "9 links and FIFOs in Updates and ARCHIVE refused" step_hostile
step "10 a clerk cannot change the publisher key" step_publisher_key
step "11 signed update installed by the root updater" step_update
step "12 tampered/oversized/other CPU/unsigned refused" step_update_refused
step "13 nightly backup on, its service run: proven AUTO zip" step_backups
step "14 server lost: database restored as the README says" step_server_lost
step "15 apt-get purge keeps the database and archives" step_purge
stop_x11
in_root systemctl stop firebird3.0 || true

echo
echo "Install rehearsal on Debian 12 (minbase, $deb; logs and screenshots: $LOG)"
printf '%-52s %-8s %6s  %s\n' "step" "result" "s" "detail"
printf '%s\n' "${rows[@]}"
echo "server listening (ss -ltnp):"
sed 's/^/  /' "$LOG/ss-after-setup.txt" 2>/dev/null || sed 's/^/  /' "$LOG/ss-first.txt" 2>/dev/null || true
exit "$failed"
