#!/bin/sh
# Publishes a built ORVA_INVOICE as an update (the publisher's side of the self-update).
#
#   publish-update.sh [-n NAME] [-r VERSION_FILE] [-l] EXECUTABLE VERSION SECRET_KEY OUTPUT_DIR
#
# Writes OUTPUT_DIR/NAME (a copy of EXECUTABLE with VERSION stamped into its version note)
# and NAME.minisig (signed with the minisign SECRET_KEY, trusted comment "version:VERSION
# file:NAME"), then puts the record "NAME DATE VERSION SIZE;" into VERSION_FILE (default
# OUTPUT_DIR/Version.txt), replacing the record whose first field is exactly NAME and
# keeping every other program's record.
#   NAME defaults to ORVA_INVOICE.linux-<machine> (what the program downloads);
#   -l signs in minisign's legacy (not prehashed) format.
# minisign asks for the key's password unless the key was made without one (-W).
#
#   publish-update.sh stamp EXECUTABLE VERSION OUTPUT   only writes the stamped copy.
set -eu

stamp() { # stamp IN VERSION OUT
    mkdir -p "$(dirname "$3")"
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
src, version, out = sys.argv[1:4]
parts = version.split(".")
if not (1 <= len(parts) <= 4) or not all(p.isdigit() and int(p) <= 65535 for p in parts):
    sys.exit("version must be up to four numbers of 0..65535: %r" % version)
n = [int(p) for p in parts] + [0] * (4 - len(parts))
data = bytearray(open(src, "rb").read())
if data[:4] != b"\x7fELF":
    sys.exit("not an ELF file: " + src)
is64, end = data[4] == 2, "<" if data[5] == 1 else ">"
if is64:
    shoff, = struct.unpack_from(end + "Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from(end + "HHH", data, 0x3A)
else:
    shoff, = struct.unpack_from(end + "I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from(end + "HHH", data, 0x2E)
def section(i):
    base = shoff + i * shentsize
    name, = struct.unpack_from(end + "I", data, base)
    if is64:
        off, size = struct.unpack_from(end + "QQ", data, base + 0x18)
    else:
        off, size = struct.unpack_from(end + "II", data, base + 0x10)
    return name, off, size
_, stroff, _ = section(shstrndx)
for i in range(shnum):
    name, off, size = section(i)
    if data[stroff + name:].split(b"\0", 1)[0] == b".note.orva.version":
        break
else:
    sys.exit("no version note in " + src)
namesz, descsz, ntype = struct.unpack_from(end + "III", data, off)
desc = off + 12 + (namesz + 3) // 4 * 4
if ntype != 0x4F525631 or descsz < 20:
    sys.exit("unexpected version note in " + src)
ms, ls = (n[0] << 16) | n[1], (n[2] << 16) | n[3]
struct.pack_into(end + "IIIII", data, desc, 0xFEEF04BD, ms, ls, ms, ls)
v = version.encode()
strings = (b"040904E4\0ProductVersion\0" + v + b"\0" + b"040904E4\0FileVersion\0" + v + b"\0\0")
room = descsz - 20
if len(strings) > room:
    sys.exit("version text too long for the note")
data[desc + 20:desc + descsz] = strings + b"\0" * (room - len(strings))
open(out, "wb").write(data)
PY
    chmod 755 "$3"
}

if [ "${1:-}" = stamp ]; then
    [ $# -eq 4 ] || { echo "usage: $0 stamp EXECUTABLE VERSION OUTPUT" >&2; exit 2; }
    stamp "$2" "$3" "$4"
    exit 0
fi

name="ORVA_INVOICE.linux-$(uname -m)"
record=""
legacy=""
while getopts n:r:l opt; do
    case $opt in
    n) name=$OPTARG ;;
    r) record=$OPTARG ;;
    l) legacy=-l ;;
    *) echo "usage: $0 [-n NAME] [-r VERSION_FILE] [-l] EXECUTABLE VERSION SECRET_KEY OUTPUT_DIR" >&2
       exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 4 ] || { echo "usage: $0 [-n NAME] [-r VERSION_FILE] [-l] EXECUTABLE VERSION SECRET_KEY OUTPUT_DIR" >&2; exit 2; }
exe=$1 version=$2 key=$3 outdir=$4
case $name in *[\ \;/]*|"") echo "bad name: $name" >&2; exit 2 ;; esac
[ -n "$record" ] || record="$outdir/Version.txt"

mkdir -p "$outdir"
out="$outdir/$name"
stamp "$exe" "$version" "$out.tmp"
rm -f "$out.minisig"
minisign -S $legacy -s "$key" -m "$out.tmp" -x "$out.minisig.tmp" \
    -t "version:$version file:$name" -c "ORVA INVOICE $version"
mv -f "$out.tmp" "$out"
mv -f "$out.minisig.tmp" "$out.minisig"

# The record: "NAME DATE VERSION SIZE;" on its own line; records of other names are kept.
size=$(wc -c < "$out" | tr -d ' ')
date=$(date +%d/%m/%Y)
touch "$record"
python3 - "$record" "$name" "$date" "$version" "$size" <<'PY'
import sys
path, name, date, version, size = sys.argv[1:6]
text = open(path, encoding="utf-8").read()
records = [r.strip() for r in text.split(";")[:-1] if r.strip()]
records = [r for r in records if r.split(" ")[0] != name]
records.append(" ".join([name, date, version, size]))
open(path + ".tmp", "w", encoding="utf-8").write("".join(r + ";\n" for r in records))
PY
mv -f "$record.tmp" "$record"
echo "published $out (version $version) and its record in $record"
