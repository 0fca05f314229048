#!/usr/bin/env bash
# Instructions the emulator executes per answer, counted by callgrind (reproducible where wall times on a
# shared machine are not): a page of 1,000 of 10,000 seeded customers as JSON (identity, gzip, deflate),
# as XML, ordered by name and filtered by time, each its first request and then the mean of N more.
#
#   bench/emulator/count_instructions.sh [BINARY] [N]     (BINARY: build/bin/qbo-emulator, N: 3)
set -euo pipefail
binary=${1:-build/bin/qbo-emulator}
count=${2:-3}
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" "$binary" --port 0 --port-file "$dir/port" \
  >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 600); do [ -s "$dir/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$dir/port")"
curl -s -X POST "$base/_emulator/limits" -d '{"requestsPerMinute":0,"batchRequestsPerMinute":0}' >/dev/null
curl -s -X POST "$base/_emulator/seed" -d '{"environment":"production","entity":"Customer","count":10000}' >/dev/null
tokens=$(curl -s -X POST "$base/_emulator/tokens" -d '{"environment":"production"}')
token=$(sed 's/.*"access_token":"\([^"]*\)".*/\1/' <<<"$tokens")
realm=$(sed 's/.*"realmId":"\([^"]*\)".*/\1/' <<<"$tokens")

# The instructions counted since the last zeroing, from a dump of the running program.
dumped() {
  callgrind_control -d "$1" "$pid" >/dev/null 2>&1
  local file
  file=$(ls -t "$dir"/cg.out.* | head -1)
  grep -m1 '^summary:\|^totals:' "$file" | awk '{print $2}'
}

# case NAME QUERY ACCEPT ACCEPT-ENCODING
case_() {
  local url
  url="$base/production/v3/company/$realm/query?query=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$2")"
  local get=(curl -s -o "$dir/body" -H "Authorization: Bearer $token" -H "Accept: $3" -H "Accept-Encoding: $4" "$url")
  callgrind_control -z "$pid" >/dev/null 2>&1
  "${get[@]}"
  local first
  first=$(dumped "$1-first")
  callgrind_control -z "$pid" >/dev/null 2>&1
  for _ in $(seq "$count"); do "${get[@]}"; done
  local next
  next=$(dumped "$1-next")
  printf '%-22s first %12s   next (mean of %d) %12s   bytes %s\n' "$1" "$first" "$count" \
    $((next / count)) "$(stat -c %s "$dir/body")"
}

page='SELECT * FROM Customer STARTPOSITION 5001 MAXRESULTS 1000'
case_ page-identity "$page" application/json identity
case_ page-gzip "$page" application/json gzip
case_ page-deflate "$page" application/json deflate
case_ page-xml "$page" application/xml identity
case_ ordered-gzip 'SELECT * FROM Customer ORDERBY DisplayName DESC STARTPOSITION 5001 MAXRESULTS 1000' \
  application/json gzip
case_ filtered-gzip "SELECT * FROM Customer WHERE MetaData.LastUpdatedTime >= '2000-01-01T00:00:00Z' ORDERBY MetaData.LastUpdatedTime STARTPOSITION 5001 MAXRESULTS 1000" \
  application/json gzip
