#!/usr/bin/env bash
# Runs PROGRAM --console 0 over BUNDLE_DIR: its URL line must name the program as every other
# message does ("NAME: console at http://127.0.0.1:PORT/#token=..."); SIGTERM ends it with 0.
#
#   expect_console_line.sh PROGRAM NAME BUNDLE_DIR WORK_DIR
set -euo pipefail
program=$1 name=$2 bundles=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$program" --bundles "$bundles" --console 0 --report none 2>"$work/stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
pattern="^$name: console at http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]+\$"
for _ in $(seq 300); do
  grep -qE "$pattern" "$work/stderr" && break
  sleep 0.1
done
grep -qE "$pattern" "$work/stderr" || {
  printf 'no line %s\n--- stderr\n%s\n' "$pattern" "$(cat "$work/stderr")"
  exit 1
}
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || { printf 'the host exited %s\n' "$status"; exit 1; }
