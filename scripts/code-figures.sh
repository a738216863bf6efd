#!/usr/bin/env bash
# Figures of the tree's shape: long functions in src and column names passed to the data
# layer as string literals. --check fails when a function in src is over the limit.
#   scripts/code-figures.sh [--list] [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
limit=120
list=0 check=0
for a in "$@"; do
  case "$a" in
    --list) list=1 ;;
    --check) check=1 ;;
    *) echo "usage: $0 [--list] [--check]" >&2; exit 2 ;;
  esac
done
# Each function's first and last line, as universal-ctags reads them.
lengths=$(ctags-universal -R --languages=C++ --kinds-C++=f --fields=+ne --output-format=json \
  -f - src | python3 -c '
import json, sys
for line in sys.stdin:
    t = json.loads(line)
    if "end" in t:
        print(t["end"] - t["line"] + 1, "%s:%d" % (t["path"], t["line"]), t["name"])
' | sort -rn)
over80=$(awk '$1 > 80' <<< "$lengths" | grep -c . || true)
over120=$(awk -v l=$limit '$1 > l' <<< "$lengths" | grep -c . || true)
# A column name written out where a DataSet or a query reads or writes a field.
literals=$(grep -rnoE '(value|setValue|storedValue|isModified|fieldIndex|locate)\(([a-zA-Z]+, )?QStringLiteral\("[A-Z][A-Z_0-9]*"\)' src | grep -c . || true)
echo "functions over 80 lines: $over80"
echo "functions over $limit lines: $over120"
echo "column names as string literals: $literals"
if [[ $list -eq 1 ]]; then
  awk '$1 > 80' <<< "$lengths"
fi
if [[ $check -eq 1 && $over120 -gt 0 ]]; then
  echo "functions over $limit lines in src:" >&2
  awk -v l=$limit '$1 > l' <<< "$lengths" >&2
  exit 1
fi
