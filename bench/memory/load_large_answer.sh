#!/usr/bin/env bash
# Peak memory of loading a large answer with KVTL_RsUseJSON through fmhost.
#
# Builds an answer of about 51 MB (the recorded 1,000-customer page with its records repeated), then runs
# fmhost twice with that text in a variable: once handing it to a function that ignores it (the host's own
# copies of the argument: its variable, the arguments of the call), once loading it with KVTL_RsUseJSON and
# reading a few fields. Reports both maximum resident sizes (/usr/bin/time) and the difference as a
# multiple of the text's size.
#
# usage: bench/memory/load_large_answer.sh [BUILD_DIR] [COPIES]   (defaults: build, 43)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
copies=${2:-43}
fmhost=$build/bin/fmhost
page=$root/bench/document/data/customer_page_1000.json
[ -x "$fmhost" ] || { echo "no fmhost in $build/bin: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page's records array repeated: {"QueryResponse":{"Customer":[r1..r1000, r1..r1000, ...],...},...}.
python3 - "$page" "$work/answer.json" "$copies" <<'PY'
import sys
page = open(sys.argv[1], "rb").read()
start = page.index(b"[") + 1
end = page.rindex(b"]", 0, page.index(b'"startPosition"'))
records = page[start:end]
with open(sys.argv[2], "wb") as out:
    out.write(page[:start])
    out.write(b",".join([records] * int(sys.argv[3])))
    out.write(page[end:])
PY
size=$(stat -c %s "$work/answer.json")

# A function of no arguments reads none: the extra one (--no-bounds) is only held by the host.
cat >"$work/baseline.fmscript" <<'FM'
KVTL_RsOpenFirstRecord ( $answer )
FM
cat >"$work/load.fmscript" <<'FM'
KVTL_RsUseJSON ( $answer )
KVTL_RsOpenFirstRecord
KVTL_RsGetFirstFieldValue ( "maxResults" )
KVTL_RsOpenFirstRelatedRecord ( "Customer" )
KVTL_RsGetFirstFieldValue ( "DisplayName" )
KVTL_RsOpenNextRelatedRecord
KVTL_RsGetFirstFieldValue ( "BillAddr::City" )
FM

# Maximum resident size in kB of one fmhost run; its output goes to $work/<name>.out.
peak() {
  /usr/bin/time -f %M -o "$work/$1.rss" "$fmhost" --no-bounds --var-file "answer=$work/answer.json" \
    "$work/$1.fmscript" >"$work/$1.out" 2>"$work/$1.err"
  cat "$work/$1.rss"
}

baseline=$(peak baseline)
loaded=$(peak load)
echo "load output:"
sed 's/^/  /' "$work/load.out"
awk -v size="$size" -v base="$baseline" -v load="$loaded" 'BEGIN {
  mb = 1024 * 1024
  printf "text:             %d bytes (%.1f MiB)\n", size, size / mb
  printf "host holding it:  %.1f MiB max resident\n", base * 1024 / mb
  printf "loaded and read:  %.1f MiB max resident\n", load * 1024 / mb
  printf "beyond the host:  %.1f MiB = %.2fx the text\n", (load - base) * 1024 / mb, (load - base) * 1024 / size
}'
