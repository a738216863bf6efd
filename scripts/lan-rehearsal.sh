#!/usr/bin/env bash
# A firm's network on one machine: three network namespaces joined by a bridge on the
# private subnet 10.213.0.0/24 (no other address is ever contacted).
#
#   scripts/lan-rehearsal.sh [BUILD_DIR]      (default build-test; run as root)
#
#   server 10.213.0.1  a private Firebird server listening on the network, port 3050, with
#                      the fixed event port 3051 (RemoteAuxPort), and a private Samba server
#                      sharing the program folder's PARTAGE as ORVA_INVOICE, as the README's
#                      "Install on a firm's network" says; the working database is made by
#                      the program's own first start on the server.
#   a 10.213.0.11, b 10.213.0.12
#                      two client workstations, each with its own program folder, its own
#                      local Firebird server (the empty database, the archive view) and the
#                      program's real code: tests/shell/lan_station runs the real start-up,
#                      main window, registers, payments window, backup engine, update window
#                      and connection watch, driven by line commands instead of a clerk.
#
# Steps, each timed: events between stations, a payment seen on the other station, a backup
# through the share opened on the other station, an update passed on through the server's
# share, a link cut in the middle of a payment validation, a restart of the server's
# Firebird. Everything (namespaces, servers, stations) goes away at the end, also on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
station_bin=$build/tests/shell/lan_station
exe=$build/src/ORVA_INVOICE
settings_bin=$build/src/orva_settings
for f in "$station_bin" "$exe" "$settings_bin"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "the rehearsal needs root (network namespaces)" >&2; exit 1; }

W=$build/lan
rm -rf "$W"
mkdir -p "$W"
chmod 0755 "$W"
id=$$
LAN=orva-lan-$id
declare -A NS=([server]=orva-srv-$id [a]=orva-a-$id [b]=orva-b-$id)
declare -A IP=([server]=10.213.0.1 [a]=10.213.0.11 [b]=10.213.0.12)
SERVER=${IP[server]}
pw=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c1-16)
declare -A PID IN OUT
results=()
failed=0

log() { printf '[%s] %s\n' "$(date +%T.%3N)" "$*"; }
ms() { date +%s%3N; }

cleanup() {
  set +e
  # The stations answer SIGTERM by closing their main window, not by ending: nothing of
  # theirs needs saving, so they end at once.
  for st in a b server; do
    [ -n "${PID[$st]:-}" ] && kill -9 "${PID[$st]}" 2>/dev/null
  done
  [ -n "${ISQL_PID:-}" ] && kill "$ISQL_PID" 2>/dev/null
  for st in a b server; do
    [ -n "${PID[$st]:-}" ] && wait "${PID[$st]}" 2>/dev/null
  done
  "$root/scripts/smbtest.sh" stop "$W/smb" >/dev/null 2>&1
  mountpoint -q "$W/offsite" 2>/dev/null && umount "$W/offsite"
  for st in a b server; do
    "$root/scripts/fbtest.sh" stop "$W/fb-$st" >/dev/null 2>&1
  done
  for ns in "${NS[@]}" "$LAN"; do
    ip netns del "$ns" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the network --------------------------------------------------------------------------
ip netns add "$LAN"
ip -n "$LAN" link add br0 type bridge
ip -n "$LAN" link set br0 up
for st in server a b; do
  ip netns add "${NS[$st]}"
  ip -n "$LAN" link add "v$st" type veth peer name eth0 netns "${NS[$st]}"
  ip -n "$LAN" link set "v$st" master br0 up
  ip -n "${NS[$st]}" addr add "${IP[$st]}/24" dev eth0
  ip -n "${NS[$st]}" link set eth0 up
  ip -n "${NS[$st]}" link set lo up
done
in_ns() { local st=$1; shift; ip netns exec "${NS[$st]}" "$@"; }
log "network up: server $SERVER, a ${IP[a]}, b ${IP[b]} (bridge in namespace $LAN)"

# --- the server: Firebird on the network with a fixed event port, Samba --------------------
in_ns server env FB_ADDRESS=0.0.0.0 FB_PORT=3050 FB_AUXPORT=3051 FB_PASSWORD="$pw" \
  "$root/scripts/fbtest.sh" start "$W/fb-server" >"$W/fb-server.log"
in_ns server env SMB_ADDRESS="$SERVER" SMB_PORT=445 \
  "$root/scripts/smbtest.sh" start "$W/smb" >"$W/smb.log"
smb_user=$(sed -n 's/^SMB_USER=//p' "$W/smb/instance.env")
smb_password=$(sed -n 's/^SMB_PASSWORD=//p' "$W/smb/instance.env")
sprog=$(sed -n 's/^SMB_PROGRAM_DIR=//p' "$W/smb/instance.env")
sprog=${sprog%/}
# Every station runs as an ordinary user, not root: a uid of no account, so nothing of this
# machine's users is touched. Its program folder is its own (a program run from a folder
# of its user's, which its update replaces in place); the station's local Firebird server
# (its own user) creates the empty database there.
CLERK=${ORVA_LAN_CLERK_UID:-4713}
as_clerk=(setpriv --reuid="$CLERK" --regid="$CLERK" --clear-groups)
own_program_folder() { # FOLDER
  chown "$CLERK:firebird" "$1"
  chmod 1775 "$1"
  install -o "$CLERK" -g "$CLERK" -m 0755 "$exe" "$1/ORVA_INVOICE"
}
own_program_folder "$sprog"
DB=$sprog/BASE_ORVA_FB_GLOBAL.FDB
for st in a b; do
  in_ns "$st" env FB_PORT=3050 FB_PASSWORD="$pw" "$root/scripts/fbtest.sh" start "$W/fb-$st" \
    >"$W/fb-$st.log"
done

# The publisher's key: a copy signed with it is the update of step 4.
minisign -G -W -p "$W/publisher.pub" -s "$W/publisher.key" >/dev/null
publisher_key=$(tail -n 1 "$W/publisher.pub")

# --- the stations ------------------------------------------------------------------------
station_setup() { # NAME PROGRAM_FOLDER SERVER_ADDRESS
  local st=$1 prog=$2 dir=$W/$1
  mkdir -p "$dir/run" "$dir/home" "$prog"
  chmod 0700 "$dir/run"
  if [ "$st" != server ]; then
    own_program_folder "$prog"
    printf '[SERVEUR_ORVA_FB]\nIP=%s/3050\nBASE=%s\n' "$SERVER" "$DB" >"$prog/SERVEUR_ORVA_FB.ini"
    chown "$CLERK:$CLERK" "$prog/SERVEUR_ORVA_FB.ini"
  fi
  set_setting() { printf '%s' "$2" | ORVA_SETTINGS="$dir/settings.ini" "$settings_bin" set "$1"; }
  set_setting AdminPassword "$pw"
  set_setting ShareUser "$smb_user"
  set_setting SharePassword "$smb_password"
  # Nothing outside the test subnet: the site is a closed port of the server.
  set_setting UpdateSite "https://$SERVER:9"
  set_setting UpdatePublisherKey "$publisher_key"
  set_setting UpdateCheckPeriodMs 1000
  chown -R "$CLERK:$CLERK" "$dir/run" "$dir/home" "$dir/settings.ini"
  chown "$CLERK:$CLERK" "$dir"
}

station_start() { # NAME PROGRAM_FOLDER
  local st=$1 prog=$2 dir=$W/$1
  rm -f "$dir/in" "$dir/out"
  mkfifo "$dir/in" "$dir/out"
  # The station's local Firebird server (its own user) creates the empty database here.
  chmod 0755 "$dir"
  # Started directly (not through a shell function), so $! is the station itself and the
  # clean-up ends it by its id.
  ip netns exec "${NS[$st]}" "${as_clerk[@]}" env ORVA_SETTINGS="$dir/settings.ini" \
    XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
    "$station_bin" "$prog" \
    <"$dir/in" >"$dir/out" 2>"$dir/stderr.log" &
  PID[$st]=$!
  exec {fd}>"$dir/in"
  IN[$st]=$fd
  exec {fd}<"$dir/out"
  OUT[$st]=$fd
  expect "$st" 60 '@READY'
}

send() { # STATION COMMAND...
  local st=$1; shift
  printf '%s\n' "$*" >>"$W/$st/commands.log"
  printf '%s\n' "$*" >&"${IN[$st]}"
}

# Reads the station's lines until the reply to COMMAND comes ("@OK COMMAND ..." or "@ERR
# COMMAND ..."; a reply left unread by a failed step is skipped); R holds it. Messages the
# program shows are kept in $W/<station>/dialogs.log.
expect() { # STATION TIMEOUT_S COMMAND
  local st=$1 t=$2 pattern="(@OK|@ERR) $3( |\$)" line deadline
  deadline=$(( $(date +%s) + t ))
  while [ "$(date +%s)" -le "$deadline" ]; do
    if IFS= read -r -t 1 -u "${OUT[$st]}" line; then
      printf '%s\n' "$line" >>"$W/$st/replies.log"
      case $line in
      @DIALOG*|@RESTART*) printf '%s\n' "$line" >>"$W/$st/dialogs.log" ;;
      esac
      if [[ $line =~ ^$pattern || ( $3 == @READY && $line == @READY* ) ]]; then
        R=$line
        return 0
      fi
    elif ! kill -0 "${PID[$st]}" 2>/dev/null; then
      R="@ERR station $st ended: $(tail -n 3 "$W/$st/stderr.log" | tr '\n' ' ')"
      return 1
    fi
  done
  R="@ERR timeout"
  return 1
}

ask() { # STATION TIMEOUT_S COMMAND...: send, then the reply must be @OK
  local st=$1 t=$2; shift 2
  send "$st" "$@"
  expect "$st" "$t" "$1" || true
  [[ $R == @OK* ]] || { log "$st: $* -> $R"; return 1; }
}

field() { # KEY: the value of KEY=... in R
  sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$R"
}

server_sql() { # SQL: run through the server's own isql, as its administrator
  printf '%s\n' "$1" | in_ns server env ISC_USER=SYSDBA ISC_PASSWORD="$pw" \
    isql-fb -q "127.0.0.1/3050:$DB" 2>&1
}

server_value() { # EXPRESSION: its value, read on the server
  server_sql "select 'V[' || ($1) || ']' from rdb\$database;" | sed -n 's/^V\[\(.*\)\]\s*$/\1/p'
}

result() { # STEP WHAT OK DETAIL
  results+=("$(printf '%-3s %-58s %-5s %s' "$1" "$2" "$3" "$4")")
  [ "$3" = ok ] || failed=1
  log "step $1: $3 - $4"
}

# The server's first start makes its database, configuration and shared folder.
station_setup server "$sprog"
station_start server "$sprog"
ask server 10 quit
wait "${PID[server]}" || true
unset 'PID[server]'
[ -f "$DB" ] || { echo "the server's first start made no database" >&2; exit 1; }
log "server: database $DB made by the program's first start"
for st in a b; do
  station_setup "$st" "$W/$st/ORVA_INVOICE"
  station_start "$st" "$W/$st/ORVA_INVOICE"
  log "$st: started, connected to $(field server)"
done

run_step() { # NUMBER NAME FUNCTION
  local start end
  start=$(ms)
  if "$3"; then :; else result "$1" "$2" FAIL "${STEP_DETAIL:-see $W}"; STEP_DETAIL=""; return 0; fi
  end=$(ms)
  result "$1" "$2" ok "$STEP_DETAIL ($(( end - start )) ms)"
  STEP_DETAIL=""
}

# --- 1. a partner and an invoice added on a appear in b's open registers -----------------
step1() {
  for st in a b; do
    ask "$st" 30 open FOURNISSEUR || return 1
    ask "$st" 30 open ACHAT || return 1
  done
  send b wait_row "FOURNISSEUR|FOURNISSEUR_CLIENT" 5000 CODE 901
  ask a 10 exec "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM_REGISTRE) values ('F', 901, 'Repetition SARL')" || return 1
  local posted seen1 seen2
  posted=$(field t)
  expect b 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="partner not seen on b: $R"; return 1; }
  seen1=$(( $(field t) - posted ))
  send b wait_row "ACHAT|OPERATION" 5000 NUM 901
  ask a 10 exec "insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, REGLER, REST) values ('F', 901, 'Facture', 'R-901', current_date, 901, 1000, 190, 0, 0, 1190, 0, 1190)" || return 1
  posted=$(field t)
  expect b 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="invoice not seen on b: $R"; return 1; }
  seen2=$(( $(field t) - posted ))
  local aux
  aux=$(in_ns server ss -Htn state established '( sport = :3051 )' | wc -l)
  STEP_DETAIL="partner after $seen1 ms, invoice after $seen2 ms; $aux event links on port 3051"
  [ "$seen1" -le 1000 ] && [ "$seen2" -le 1000 ] && [ "$aux" -ge 2 ]
}
run_step 1 "added on a, seen in b's open registers (events, 3051)" step1

# --- 2. a payment validated on b changes REST and the balance on a ------------------------
step2() {
  ask b 10 exec "insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, MONTANT_PAIEMENT, TYPE_PAIEMENT, COMPTE, VALIDE) values ('F', 901, 901, current_date, 600, 'Virement', 'BANQUE', 0)" || return 1
  ask b 10 exec "insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, NET_A_PAYER_REST, REGLER, REST) values ('F', 901, 901, current_date, 1190, 0, 1190)" || return 1
  ask b 30 open "Paiement Fournisseur" || return 1
  send a wait_row "ACHAT|OPERATION" 5000 NUM 901 REST 590
  send a wait_row "FOURNISSEUR|FOURNISSEUR_CLIENT" 5000 CODE 901 SOLDE 590
  ask b 30 validate 901 || return 1
  local validated rest solde
  validated=$(field start)
  expect a 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="REST not 590 on a: $R"; return 1; }
  rest=$(( $(field t) - validated ))
  expect a 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="balance not 590 on a: $R"; return 1; }
  solde=$(( $(field t) - validated ))
  STEP_DETAIL="REST 1190 -> 590 on a $rest ms after the click on b, balance after $solde ms"
}
run_step 2 "payment validated on b, REST and balance on a" step2

# --- 3. a backup from a through the share, listed first and opened on b ---------------------
step3() {
  ask a 10 digest || return 1
  local before zip name
  before=${R#@OK digest }
  ask a 120 backup || { STEP_DETAIL="backup: $R"; return 1; }
  zip=${R#@OK backup }
  name=${zip%.zip}
  [ -f "$sprog/PARTAGE/ARCHIVE/$zip" ] || { STEP_DETAIL="$zip not in the server's ARCHIVE"; return 1; }
  ask b 30 list_archives || return 1
  [ "$(field first)" = "$name" ] || { STEP_DETAIL="b lists $(field first) first"; return 1; }
  ask b 120 open_archive "$name" || { STEP_DETAIL="archive view: $R"; return 1; }
  [ "$(field digest)" = "$before" ] || { STEP_DETAIL="archive differs from the database"; return 1; }
  local side
  side=$(field db)
  ask b 60 close_archive || return 1
  ask a 10 digest || return 1
  [ "${R#@OK digest }" = "$before" ] || { STEP_DETAIL="working database changed"; return 1; }
  if find "$sprog" "$W/a" "$W/b" -name '*.nbk' | grep -q .; then
    STEP_DETAIL="a plain .nbk was left"; return 1
  fi
  STEP_DETAIL="$zip on the server, first on b, opened as ${side##*/}; working database unchanged"
}
run_step 3 "backup on a via the share, listed first and opened on b" step3

# --- 4. a signed newer copy in a's Updates goes to the share, b takes it at its next check ---
step4() {
  local current next published seen
  current=$(sed -n 's/^project(ORVA_INVOICE VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  next=${current%.*}.$(( ${current##*.} + 1 ))
  "$root/scripts/publish-update.sh" -n ORVA_INVOICE "$exe" "$next" "$W/publisher.key" \
    "$W/a/ORVA_INVOICE/Updates" >"$W/publish.log" 2>&1 || { STEP_DETAIL="publish failed"; return 1; }
  published=$(ms)
  ask a 120 update || { STEP_DETAIL="a's update: $R"; return 1; }
  [ "$(field restarted)" = 1 ] || { STEP_DETAIL="a did not swap: $R"; return 1; }
  cmp -s "$W/a/ORVA_INVOICE/Updates/ORVA_INVOICE" "$sprog/PARTAGE/Updates/ORVA_INVOICE" &&
    [ -f "$sprog/PARTAGE/Updates/ORVA_INVOICE.minisig" ] ||
    { STEP_DETAIL="the server's share did not get the copy"; return 1; }
  cmp -s "$W/a/ORVA_INVOICE/ORVA_INVOICE" "$sprog/PARTAGE/Updates/ORVA_INVOICE" ||
    { STEP_DETAIL="a's executable was not replaced"; return 1; }
  ask b 30 wait_server_version 15000 "$next" || { STEP_DETAIL="b never saw $next: $R"; return 1; }
  seen=$(( $(field t) - published ))
  ask b 120 update || { STEP_DETAIL="b's update: $R"; return 1; }
  [ "$(field restarted)" = 1 ] && cmp -s "$W/b/ORVA_INVOICE/ORVA_INVOICE" "$sprog/PARTAGE/Updates/ORVA_INVOICE" ||
    { STEP_DETAIL="b did not swap: $R"; return 1; }
  STEP_DETAIL="$current -> $next: a swapped and passed it on, b saw it after $seen ms and swapped"
}
run_step 4 "signed update: a's Updates -> server's share -> b" step4

# --- 5. a's link goes down in the middle of a payment validation ---------------------------
step5() {
  ask a 10 exec "insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, REGLER, REST) values ('F', 903, 'Facture', 'R-903', current_date, 901, 300, 0, 0, 0, 300, 0, 300)" || return 1
  ask a 10 exec "insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, REGLER, REST) values ('F', 904, 'Facture', 'R-904', current_date, 901, 400, 0, 0, 0, 400, 0, 400)" || return 1
  ask a 10 exec "insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, MONTANT_PAIEMENT, TYPE_PAIEMENT, COMPTE, VALIDE) values ('F', 902, 901, current_date, 700, 'Virement', 'BANQUE', 0)" || return 1
  ask a 10 exec "insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, NET_A_PAYER_REST, REGLER, REST) values ('F', 902, 903, current_date, 300, 0, 300)" || return 1
  ask a 10 exec "insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, NET_A_PAYER_REST, REGLER, REST) values ('F', 902, 904, current_date, 400, 0, 400)" || return 1
  ask a 30 open "Paiement Fournisseur" || return 1
  ask a 5 mark || return 1
  ask b 5 mark || return 1
  # Another session on the server holds invoice 904: a's validation locks the payment, then
  # waits for that invoice.
  rm -f "$W/isql.in"
  mkfifo "$W/isql.in"
  ip netns exec "${NS[server]}" env ISC_USER=SYSDBA ISC_PASSWORD="$pw" isql-fb -q \
    "127.0.0.1/3050:$DB" <"$W/isql.in" >"$W/isql.out" 2>&1 &
  ISQL_PID=$!
  exec {isql}>"$W/isql.in"
  printf '%s\n' "set transaction wait;" \
    "update OPERATION set OBSERVATION = 'tenue' where F_C = 'F' and NUM = 904;" \
    "select 'HELD' from rdb\$database;" >&"$isql"
  for _ in $(seq 1 100); do
    grep -q HELD "$W/isql.out" && break
    sleep 0.1
  done
  grep -q HELD "$W/isql.out" || { STEP_DETAIL="the server's session could not hold 904"; return 1; }
  local state_sql="(select cast(REST as integer) from OPERATION where F_C='F' and NUM=903) || '/' || (select cast(REST as integer) from OPERATION where F_C='F' and NUM=904) || '/' || (select VALIDE from LISTE_PAIEMENT where F_C='F' and NUM_PAIEMENT=902)"
  send a validate 902
  local waiting="" down up failed_at back
  for _ in $(seq 1 100); do
    # Mid-way: a's validation transaction holds payment 902 locked (a write without waiting
    # conflicts) and waits for invoice 904.
    local probe
    probe=$(server_sql "set transaction no wait; update LISTE_PAIEMENT set OBSERVATION = OBSERVATION where F_C = 'F' and NUM_PAIEMENT = 902; rollback;" || true)
    if grep -qi 'conflict\|deadlock' <<<"$probe"; then
      waiting=1
      break
    fi
    sleep 0.1
  done
  if [ "${waiting:-0}" -lt 1 ]; then
    # Where a waits, for the report; then the other session lets it finish.
    gdb -batch -p "${PID[a]}" \
      -ex "thread apply all bt 30" >"$W/a-stack.txt" 2>&1 || true
    printf 'rollback;\nquit;\n' >&"$isql"
    exec {isql}>&-
    expect a 60 validate || true
    STEP_DETAIL="a's validation was not seen holding payment 902 (stack: $W/a-stack.txt)"
    return 1
  fi
  ip -n "$LAN" link set va down
  down=$(ms)
  # The server drops the silent station's attachment, as its dead-peer detection would
  # after its time-out; its transaction goes with it.
  server_sql "delete from mon\$attachments where mon\$remote_address starting with '${IP[a]}/'; commit;" >/dev/null
  printf 'rollback;\nquit;\n' >&"$isql"
  exec {isql}>&-
  wait "$ISQL_PID" 2>/dev/null || true
  ISQL_PID=""
  local half
  half=$(server_value "$state_sql")
  ip -n "$LAN" link set va up
  up=$(ms)
  expect a 60 validate || true
  [[ $R == @OK* ]] || { STEP_DETAIL="a's validation did not return: $R"; return 1; }
  failed_at=$(field t)
  ask a 60 wait_dialog 30000 "est rétablie" || { STEP_DETAIL="a did not reconnect: $R"; return 1; }
  back=$(field t)
  ask a 5 dialogs || return 1
  local a_said=$R
  [[ $a_said == *"est perdue"* ]] || { STEP_DETAIL="a did not say the connection was lost: $a_said"; return 1; }
  # Works again without a restart: a's entry reaches b by the events.
  send b wait_row "FOURNISSEUR|FOURNISSEUR_CLIENT" 5000 CODE 905
  ask a 10 exec "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM_REGISTRE) values ('F', 905, 'Apres coupure')" || return 1
  expect b 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="a's entry after the cut not seen on b: $R"; return 1; }
  ask b 5 dialogs || return 1
  [[ $R == "@OK dialogs 0 "* ]] || { STEP_DETAIL="b noticed: $R"; return 1; }
  local after
  after=$(server_value "$state_sql")
  [ "$half" = 300/400/0 ] && [ "$after" = 300/400/0 ] ||
    { STEP_DETAIL="half applied: during $half, after $after (REST 903/REST 904/VALIDE)"; return 1; }
  STEP_DETAIL="down $(( up - down )) ms; nothing applied ($after); a failed +$(( failed_at - up )) ms after link up, reconnected +$(( back - up )) ms; b silent"
}
run_step 5 "a's link cut mid-validation; a fails plainly, reconnects" step5

# --- 6. the server's Firebird restarts: both stations say so and resume ------------------
step6() {
  ask a 5 mark && ask b 5 mark || return 1
  local stopped started
  stopped=$(ms)
  in_ns server env FB_ADDRESS=0.0.0.0 FB_PORT=3050 FB_AUXPORT=3051 FB_PASSWORD="$pw" \
    "$root/scripts/fbtest.sh" start "$W/fb-server" >>"$W/fb-server.log"
  started=$(ms)
  local st lost back detail=""
  for st in a b; do
    ask "$st" 60 wait_dialog 30000 "est rétablie" || { STEP_DETAIL="$st did not resume: $R"; return 1; }
    back=$(field t)
    ask "$st" 5 dialogs || return 1
    [[ $R == *"est perdue"* ]] || { STEP_DETAIL="$st did not say it lost the server: $R"; return 1; }
    lost=$(grep 'est perdue' "$W/$st/dialogs.log" | tail -n 1 | cut -d' ' -f2)
    detail+="$st: lost +$(( lost - stopped )) ms, back +$(( back - started )) ms; "
  done
  send b wait_row "FOURNISSEUR|FOURNISSEUR_CLIENT" 5000 CODE 906
  ask a 10 exec "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM_REGISTRE) values ('F', 906, 'Apres redemarrage')" || return 1
  expect b 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="events after the restart: $R"; return 1; }
  STEP_DETAIL="${detail}server down $(( started - stopped )) ms; events flow again"
}
run_step 6 "server's Firebird restarts; a and b say so and resume" step6

# --- 7. the server's automatic backup: proven, copied off the server, listed on b -----------
backup_bin=$build/src/orva-backup
run_server_tool() { # ARGS...: orva-backup on the server, as the clerk who owns its folder
  in_ns server "${as_clerk[@]}" env ORVA_SETTINGS="$W/server/settings.ini" \
    HOME="$W/server/home" XDG_RUNTIME_DIR="$W/server/run" LC_ALL=C.UTF-8 \
    "$backup_bin" "$@" --layout-from "$sprog"
}
step7() {
  [ -x "$backup_bin" ] || { STEP_DETAIL="missing $backup_bin"; return 1; }
  # Another disk, as a USB disk would be: a copy on the archives' own disk is refused.
  install -d -m 0755 "$W/offsite"
  mount -t tmpfs -o size=512m,mode=0750,uid="$CLERK",gid="$CLERK" orva-offsite "$W/offsite"
  printf '%s' "$W/offsite" | ORVA_SETTINGS="$W/server/settings.ini" "$settings_bin" set BackupCopyFolder
  chown "$CLERK:$CLERK" "$W/server/settings.ini"
  ask a 10 digest || return 1
  local t0 t1 zip
  t0=$(ms)
  run_server_tool run >"$W/backup-run.log" 2>&1 ||
    { STEP_DETAIL="orva-backup run: $(tail -n 2 "$W/backup-run.log" | tr '\n' ' ')"; return 1; }
  t1=$(ms)
  zip=$(cd "$sprog/PARTAGE/ARCHIVE" && ls -t AUTO__*.zip 2>/dev/null | grep -v ECHEC | head -n 1)
  [ -n "$zip" ] || { STEP_DETAIL="no AUTO zip in the server's ARCHIVE"; return 1; }
  cmp -s "$sprog/PARTAGE/ARCHIVE/$zip" "$W/offsite/$zip" ||
    { STEP_DETAIL="$zip not copied off the server"; return 1; }
  local journal
  journal=$(server_value "(select RESULTAT || '/' || coalesce(COPIE, '-') from SAUVEGARDE where NOM = '${zip%.zip}' or NOM = '$zip')")
  [ "$journal" = OK/OK ] || { STEP_DETAIL="journal of $zip: '$journal'"; return 1; }
  ask b 30 list_archives "${zip%.zip}" || return 1
  [ "$(field has)" = 1 ] || { STEP_DETAIL="b does not list ${zip%.zip}"; return 1; }
  LAST_AUTO=${zip%.zip}
  STEP_DETAIL="$zip proven in $(( t1 - t0 )) ms, copied to $W/offsite, journal $journal, listed on b"
}
run_step 7 "server's automatic backup: proven, copied off, listed on b" step7

# --- 8. the server's database lost: the newest backup brought back with the headless tool ---
step8() {
  [ -n "${LAST_AUTO:-}" ] || { STEP_DETAIL="no automatic backup from step 7"; return 1; }
  ask a 10 digest || return 1
  local before=${R#@OK digest } t0 t1 st
  ask a 5 mark && ask b 5 mark || return 1
  "$root/scripts/fbtest.sh" stop "$W/fb-server" >>"$W/fb-server.log" 2>&1
  rm -f "$DB"
  in_ns server env FB_ADDRESS=0.0.0.0 FB_PORT=3050 FB_AUXPORT=3051 FB_PASSWORD="$pw" \
    "$root/scripts/fbtest.sh" start "$W/fb-server" >>"$W/fb-server.log"
  # As the README's "Server lost" has it: the administrator, on the server.
  t0=$(ms)
  in_ns server env ORVA_SETTINGS="$W/server/settings.ini" HOME="$W/server/home" LC_ALL=C.UTF-8 \
    "$backup_bin" restore "$LAST_AUTO" --layout-from "$sprog" >"$W/restore-run.log" 2>&1 ||
    { STEP_DETAIL="orva-backup restore: $(tail -n 2 "$W/restore-run.log" | tr '\n' ' ')"; return 1; }
  t1=$(ms)
  [ -f "$DB" ] || { STEP_DETAIL="no database after the restore"; return 1; }
  for st in a b; do
    ask "$st" 60 wait_dialog 30000 "est rétablie" || { STEP_DETAIL="$st did not resume: $R"; return 1; }
  done
  ask b 10 digest || return 1
  [ "${R#@OK digest }" = "$before" ] || { STEP_DETAIL="b's rows differ from the backup's"; return 1; }
  send b wait_row "FOURNISSEUR|FOURNISSEUR_CLIENT" 5000 CODE 908
  ask a 10 exec "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM_REGISTRE) values ('F', 908, 'Apres restauration')" || return 1
  expect b 10 wait_row || true
  [[ $R == @OK* ]] || { STEP_DETAIL="events after the restore: $R"; return 1; }
  STEP_DETAIL="$LAST_AUTO restored in $(( t1 - t0 )) ms; a and b back, rows equal, events flow"
}
run_step 8 "server's database lost, newest backup restored by the tool" step8

for st in a b; do ask "$st" 10 quit || true; done

echo
echo "Network rehearsal (namespaces $LAN, ${NS[server]}, ${NS[a]}, ${NS[b]}; logs in $W)"
printf '%-3s %-58s %-5s %s\n' "#" "step" "" "time and detail"
printf '%s\n' "${results[@]}"
exit "$failed"
