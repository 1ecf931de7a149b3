#!/usr/bin/env bash
# Runs PROGRAM --watch over a fresh directory below WORK_DIR holding a bundle of BUNDLE_DIR, then
# removes the directory: the host must say so and exit 1 within 30 s, without a signal.
#
#   expect_watch_lost.sh PROGRAM BUNDLE_DIR WORK_DIR
set -euo pipefail
program=$1 bundles=$2 work=$3
rm -rf "$work"
mkdir -p "$work/dir"
out=$work/stdout
cp "$bundles/libex_greeter.so" "$work/dir/"

"$program" --watch --bundles "$work/dir" >"$out" 2>"$work/stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT

for _ in $(seq 300); do
  grep -qxF 'started libex_greeter.so (greeter)' "$out" && break
  sleep 0.1
done
grep -qxF 'started libex_greeter.so (greeter)' "$out" || {
  printf 'no started line\n--- stdout\n%s\n--- stderr\n%s\n' "$(cat "$out")" "$(cat "$work/stderr")"
  exit 1
}

rm -rf "$work/dir"
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
status=0
if kill -0 "$pid" 2>/dev/null; then
  printf 'the host still runs 30 s after its directory was removed\n--- stdout\n%s\n' "$(cat "$out")"
  exit 1
fi
wait "$pid" || status=$?
trap - EXIT
if [ "$status" != 1 ]; then
  printf 'exit status %s, expected 1\n--- stderr\n%s\n' "$status" "$(cat "$work/stderr")"
  exit 1
fi
grep -qxF "[error] Watcher lost bundle directory $work/dir" "$work/stderr" || {
  printf 'no record of the lost directory\n--- stderr\n%s\n' "$(cat "$work/stderr")"
  exit 1
}
grep -qxF 'removed libex_greeter.so (greeter)' "$out" || {
  printf 'no removed line\n--- stdout\n%s\n' "$(cat "$out")"
  exit 1
}
