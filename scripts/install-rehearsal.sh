#!/usr/bin/env bash
# The package installed on a clean Debian 12, as a firm's administrator and clerk meet it.
#
#   scripts/install-rehearsal.sh [BUILD_DIR]      (default build-test; run as root)
#
# Uses BUILD_DIR/package/orva-invoice_*.deb (scripts/package.sh). A minbase Debian 12 root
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
# the namespace whatever ends the run. Steps print one row each (step, result, seconds); a
# step whose part of the package is not written yet says "pending" and does not fail the
# run. Exit status 1 when a step that can run failed.
#
# The server's set-up is what the README lists for it, run in order as root: the code block
# (fenced or indented) that follows the line
#     <!-- install-rehearsal: server-setup -->
# one command a line (a trailing backslash continues it; lines starting with # are skipped).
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
  build=$(cd "${1:-$root/build-test}" && pwd)
  [ "$(id -u)" -eq 0 ] || { echo "the rehearsal needs root (namespaces, chroot)" >&2; exit 1; }
  command -v mmdebstrap >/dev/null || { echo "mmdebstrap missing: scripts/install-deps.sh" >&2; exit 1; }
  mapfile -t debs < <(ls "$build"/package/orva-invoice_*.deb 2>/dev/null)
  [ ${#debs[@]} -eq 1 ] || { echo "expected one $build/package/orva-invoice_*.deb (scripts/package.sh)" >&2; exit 1; }
  deb=${debs[0]}
  sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$sources" ] || { echo "missing $sources" >&2; exit 1; }
  t0=$(date +%s)

  # What the root holds: the rehearsal's tools and the package's dependencies (first of each
  # alternative, without versions: the suite's own versions are the ones an install gets).
  tools=(netbase iproute2 procps adduser passwd xvfb xauth openbox xdotool x11-utils
    imagemagick fonts-liberation2 weston qt6-wayland dbus firebird3.0-utils 7zip)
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
# A step function returns 0 (passed), 1 (failed) or 2 (pending: its product piece is not
# in the package yet); STEP_DETAIL says what was seen.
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
  2) what=pending ;;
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

# The installed layout tells the program it is installed; before it, the program expects to
# write beside itself and a clerk's start cannot get far.
layout_installed() { [ -f "$R/opt/ORVA_INVOICE/ORVA_INVOICE.paths" ]; }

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

# --- the Firebird server, as Debian's unit starts it ------------------------------------------
FB_PID=""
start_firebird() {
  install -d -o "$(in_root id -u firebird)" -g "$(in_root id -g firebird)" -m 0755 "$R/run/firebird3.0"
  in_root_exec setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird \
    >>"$LOG/firebird.log" 2>&1 &
  FB_PID=$!
  local _
  for _ in $(seq 1 100); do
    in_root ss -Hltn 'sport = :3050' | grep -q . && break
    sleep 0.1
  done
}
stop_firebird() {
  [ -n "$FB_PID" ] || return 0
  stop_pid "$FB_PID"
  FB_PID=""
}
listening() { in_root ss -Hltn 'sport = :3050' | awk '{print $4}' | sort | tr '\n' ' '; }

step_firebird() {
  start_firebird
  in_root ss -ltnp >"$LOG/ss-first.txt" 2>&1 || true
  FIRST_LISTEN=$(listening)
  [ -n "$FIRST_LISTEN" ] || { STEP_DETAIL="nothing listens on 3050"; return 1; }
  local v4=no
  in_root bash -c ': </dev/tcp/127.0.0.1/3050' 2>/dev/null && v4=yes
  STEP_DETAIL="Debian's firebird.conf: listens on $FIRST_LISTEN; 127.0.0.1:3050 answers: $v4"
}

# --- systemd's part, played by the rehearsal ------------------------------------------------
# No systemd runs in the namespaces. `systemctl` in the root only records what it was asked
# (the rehearsal restarts Firebird itself after the server's set-up), and a path unit of the
# package is watched here: when its PathExists= appears, its service's ExecStart runs as root,
# as systemd would start the oneshot service.
install_systemctl_stand_in() {
  mkdir -p "$R/usr/local/sbin"
  cat >"$R/usr/local/sbin/systemctl" <<'SH'
#!/bin/sh
echo "systemctl $*" >>/run/systemctl-calls.log
exit 0
SH
  chmod 0755 "$R/usr/local/sbin/systemctl"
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
# The README's commands for the server sit in the code block after the line (alone on it)
#   <!-- install-rehearsal: server-setup -->
# and run here in order as root, one `sh -e` each; each must succeed.
readme_block() { # MARKER: the code block after the marker line, one command a line
  awk -v marker="<!-- install-rehearsal: $1 -->" '
    !found { line = $0; gsub(/^[[:space:]]+|[[:space:]]+$/, "", line)
             if (line == marker) found = 1; next }
    !kind && /^[[:space:]]*$/ { next }
    !kind { kind = /^[[:space:]]*```/ ? "fenced" : (/^    / ? "indented" : "none")
            if (kind == "fenced") next }
    kind == "none" { exit }
    kind == "fenced" && /^[[:space:]]*```/ { exit }
    kind == "indented" && !/^    / && !/^[[:space:]]*$/ { exit }
    { sub(/^    /, ""); print }' "$work/README.md" |
    sed -e ':a' -e '/\\$/N; s/\\\n[[:space:]]*/ /; ta'
}

step_server_setup() {
  readme_block server-setup >"$LOG/server-setup.sh"
  if [ ! -s "$LOG/server-setup.sh" ]; then
    STEP_DETAIL="the README has no server-setup block yet; server listens on $(listening)"
    return 2
  fi
  install_systemctl_stand_in
  local n=0 line
  while IFS= read -r line; do
    [ -n "${line// }" ] || continue
    case $line in \#*) continue ;; esac
    n=$((n + 1))
    printf '$ %s\n' "$line" >>"$LOG/server-setup.out"
    in_root sh -ec "$line" >>"$LOG/server-setup.out" 2>&1 </dev/null ||
      { STEP_DETAIL="README command $n failed: $line"; return 1; }
  done <"$LOG/server-setup.sh"
  # Whatever the set-up changed in the server's configuration takes effect on a restart.
  stop_firebird
  start_firebird
  in_root ss -ltnp >"$LOG/ss-after-setup.txt" 2>&1 || true
  local now
  now=$(listening)
  STEP_DETAIL="$n commands; server listens on $now (before: $FIRST_LISTEN)"
  # The program on the server connects to 127.0.0.1: the server must answer there.
  in_root bash -c ': </dev/tcp/127.0.0.1/3050' 2>/dev/null ||
    { STEP_DETAIL="$STEP_DETAIL: no answer on 127.0.0.1:3050"; return 1; }
}

# --- the clerk ---------------------------------------------------------------------------------
step_clerk() {
  in_root useradd --create-home --shell /bin/bash "$CLERK" >>"$LOG/steps.log" 2>&1 ||
    { STEP_DETAIL="useradd failed"; return 1; }
  local uid
  uid=$(in_root id -u "$CLERK")
  CLERK_RUN=/run/user/$uid
  install -d -o "$uid" -g "$uid" -m 0700 "$R$CLERK_RUN"
  if in_root getent group orva-invoice >/dev/null; then
    in_root adduser "$CLERK" orva-invoice >>"$LOG/steps.log" 2>&1 ||
      { STEP_DETAIL="adduser $CLERK orva-invoice failed"; return 1; }
    STEP_DETAIL="$(in_root id "$CLERK")"
  else
    STEP_DETAIL="$(in_root id "$CLERK"); the package made no group orva-invoice"
  fi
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

step_x11() {
  start_x11 || { STEP_DETAIL="Xvfb or openbox did not start"; return 1; }
  start_program "$LOG/program-x11.log" || return 1
  local wid="" names _
  for _ in $(seq 1 150); do
    wid=$(program_windows | head -n 1)
    [ -n "$wid" ] && break
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    sleep 0.2
  done
  sleep 1
  shot x11-start || true
  names=$(for w in $(program_windows); do as_clerk xdotool getwindowname "$w"; done | paste -sd '|')
  local uid
  uid=$(awk '/^Uid:/ {print $2}' "$R/proc/$PROGRAM_PID/status" 2>/dev/null || true)
  if [ -n "$uid" ] && [ "$uid" != "$(in_root id -u "$CLERK")" ]; then
    STEP_DETAIL="the program runs as uid $uid, not as $CLERK"
    return 1
  fi
  local milestones
  milestones=$(grep -o ' ms .*' "$LOG/program-x11.log" | sed 's/^ ms //' | tr '\n' ',' || true)
  if [ -z "$wid" ]; then
    STEP_DETAIL="no window; $(tail -n 2 "$LOG/program-x11.log" | tr '\n' ' ')"
  elif wait_milestone "$LOG/program-x11.log" "login window shown" 1; then
    STEP_DETAIL="login window shown (windows: ${names:-untitled}); shot x11-start.png"
    X11_LOGIN=1
    return 0
  else
    STEP_DETAIL="window(s) \"${names}\" (x11-start.png) but no login window; milestones: ${milestones:-none}"
  fi
  layout_installed || { STEP_DETAIL="$STEP_DETAIL [no installed layout yet]"; return 2; }
  return 1
}

step_login() {
  if [ -z "${X11_LOGIN:-}" ]; then
    STEP_DETAIL="no login window to log in at"
    layout_installed || return 2
    return 1
  fi
  # As tests/shell/smoke_test.py does: the frameless login window found by its size, then
  # Enter, the password typed character by character, Enter.
  local login="" w _
  for w in $(program_windows); do
    as_clerk xdotool getwindowgeometry --shell "$w" | grep -q '^WIDTH=759$' && login=$w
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
  shot x11-login || true
  [ -n "$main" ] || { STEP_DETAIL="the main window did not open after the login"; return 1; }
  STEP_DETAIL="main window \"$title\"; shot x11-login.png"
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
  X_PIDS+=("$weston")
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
  X_PIDS=()
  [ -z "$platform_error" ] || { STEP_DETAIL="Qt's wayland plugin: $platform_error"; return 1; }
  if [ "$seen" = 1 ]; then
    STEP_DETAIL="login window shown under weston (wayland); $shotinfo"
    return 0
  fi
  STEP_DETAIL="no login window; $shotinfo; $(grep -v '^\s*$' "$LOG/program-wayland.log" | tail -n 1)"
  layout_installed || { STEP_DETAIL="$STEP_DETAIL [no installed layout yet]"; return 2; }
  return 1
}

# --- pieces still to come ------------------------------------------------------------------------
step_assistant() { STEP_DETAIL="no first-start assistant in the package yet"; return 2; }
step_hostile() { STEP_DETAIL="links and FIFOs in Updates/ARCHIVE: checks not in the package yet"; return 2; }
step_publisher_key() {
  [ -x "$R/opt/ORVA_INVOICE/orva-machine-settings" ] ||
    { STEP_DETAIL="no machine-settings helper in the package yet"; return 2; }
  STEP_DETAIL="helper present, its check not written yet"
  return 2
}
step_update() {
  [ -x "$R/opt/ORVA_INVOICE/orva-updater" ] || { STEP_DETAIL="no root updater in the package yet"; return 2; }
  STEP_DETAIL="updater present, its check not written yet"
  return 2
}
step_update_refused() {
  [ -x "$R/opt/ORVA_INVOICE/orva-updater" ] || { STEP_DETAIL="no root updater in the package yet"; return 2; }
  STEP_DETAIL="updater present, its check not written yet"
  return 2
}

# --- purge ------------------------------------------------------------------------------------------
step_purge() {
  stop_x11
  # What the firm keeps: the database and the archives, wherever the package put them.
  local kept
  kept=$(cd "$R" && find opt var/lib/orva-invoice etc/orva-invoice \( -name '*.FDB' -o -name '*.fdb' \
    -o -path '*ARCHIVE/*' -o -name 'SERVEUR_ORVA_FB.ini' \) 2>/dev/null | sort)
  printf '%s\n' "$kept" >"$LOG/kept-before-purge.txt"
  in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 orva-invoice >"$LOG/apt-purge.log" 2>&1 ||
    { STEP_DETAIL="apt-get purge failed"; return 1; }
  in_root dpkg-query -W -f='${Status}' orva-invoice >"$LOG/dpkg-status-purged" 2>&1 || true
  grep -q 'install ok installed' "$LOG/dpkg-status-purged" && { STEP_DETAIL="still installed"; return 1; }
  local f missing=""
  for f in $kept; do [ -e "$R/$f" ] || missing+=" $f"; done
  [ -z "$missing" ] || { STEP_DETAIL="purge removed:$missing"; return 1; }
  if [ -z "$kept" ]; then
    STEP_DETAIL="purged; no database or archive had been made to keep"
    layout_installed || return 2
    return 1
  fi
  STEP_DETAIL="purged; kept $(wc -l <<<"$kept") files ($(tr '\n' ' ' <<<"$kept" | cut -c1-120))"
}

step "1 package installed with apt-get, no network" step_package
step "2 Firebird started as Debian's unit does" step_firebird
step "3 server set-up as the README lists it" step_server_setup
step "4 clerk: ordinary user, group orva-invoice" step_clerk
step "5 started from the desktop entry, X11 (Xvfb)" step_x11
step "6 first-start assistant completed" step_assistant
step "7 login window reached and logged in (X11)" step_login
stop_x11
step "8 started from the desktop entry, Wayland (weston)" step_wayland
step "9 links and FIFOs in Updates and ARCHIVE refused" step_hostile
step "10 a clerk cannot change the publisher key" step_publisher_key
step "11 signed update installed by the root updater" step_update
step "12 tampered/oversized/other CPU/unsigned refused" step_update_refused
step "13 apt-get purge keeps the database and archives" step_purge
stop_firebird

echo
echo "Install rehearsal on Debian 12 (minbase, $deb; logs and screenshots: $LOG)"
printf '%-52s %-8s %6s  %s\n' "step" "result" "s" "detail"
printf '%s\n' "${rows[@]}"
echo "server listening (ss -ltnp):"
sed 's/^/  /' "$LOG/ss-after-setup.txt" 2>/dev/null || sed 's/^/  /' "$LOG/ss-first.txt" 2>/dev/null || true
exit "$failed"
