#!/usr/bin/env bash
# Builds the empty database shipped inside the program:
#   make-vide.sh SCHEMA.sql OUTDIR
# creates OUTDIR/VIDE.fdb from the schema with the embedded engine (no server needed),
# backs it up with gbak as VIDE.nbk and stores that in OUTDIR/VIDE.zip, AES-256 encrypted
# under the archive password read from the environment (ORVA_ARCHIVE_PASSWORD).
set -euo pipefail
schema=$1
out=$2
: "${ORVA_ARCHIVE_PASSWORD:?archive password not set}"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Embedded engine with private lock and temp folders, so a running server is not disturbed.
export FIREBIRD=/usr/lib/x86_64-linux-gnu/firebird/3.0
export FIREBIRD_LOCK="$work/lock" FIREBIRD_TMP="$work/tmp"
unset ISC_USER ISC_PASSWORD
mkdir -p "$FIREBIRD_LOCK" "$FIREBIRD_TMP"

{
  echo "CREATE DATABASE '$work/VIDE.fdb' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;"
  cat "$schema"
} > "$work/create.sql"
isql-fb -q -bail -user SYSDBA -i "$work/create.sql" > "$work/isql.log" 2>&1 || { cat "$work/isql.log" >&2; exit 1; }
gbak -b -user SYSDBA "$work/VIDE.fdb" "$work/VIDE.nbk" > "$work/gbak.log" 2>&1 || { cat "$work/gbak.log" >&2; exit 1; }

rm -f "$out/VIDE.zip.tmp"
sevenzip=$(command -v 7zz || command -v 7z)
# The password goes through standard input, never onto a command line.
(cd "$work" && printf '%s\n%s\n' "$ORVA_ARCHIVE_PASSWORD" "$ORVA_ARCHIVE_PASSWORD" \
   | "$sevenzip" a -tzip -mem=AES256 -p "$out/VIDE.zip.tmp" VIDE.nbk > "$work/7z.log" 2>&1) \
   || { cat "$work/7z.log" >&2; exit 1; }
mv -f "$out/VIDE.zip.tmp" "$out/VIDE.zip"
