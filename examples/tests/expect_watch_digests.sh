#!/usr/bin/env bash
# Runs PROGRAM --watch --digests LIST over a fresh directory below WORK_DIR: a file that LIST does
# not name is refused; after LIST names it and SIGHUP, a new copy is started; a changed LIST is
# read again without a signal; a LIST that cannot be read on SIGHUP keeps the last one in force. SIGTERM ends it, and the host must exit 0.
#
#   expect_watch_digests.sh PROGRAM BUNDLE_DIR WORK_DIR
set -euo pipefail
program=$1 bundles=$2 work=$3
rm -rf "$work"
mkdir -p "$work/dir" "$work/staging"
chmod 0700 "$work" "$work/dir" "$work/staging"
out=$work/stdout err=$work/stderr list=$work/digests
cp "$bundles/libex_greeter.so" "$bundles/libex_welcome.so" "$work/staging/"
chmod 0644 "$work/staging/"*.so
(cd "$work/staging" && sha256sum libex_greeter.so) >"$list"
cp "$work/staging/libex_greeter.so" "$work/dir/"

"$program" --watch --bundles "$work/dir" --format json --digests "$list" >"$out" 2>"$err" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT

# expect FILE PATTERN: waits for a line of FILE to match the extended regex PATTERN.
expect() {
  for _ in $(seq 300); do
    if grep -qE -- "$2" "$1"; then
      return 0
    fi
    sleep 0.1
  done
  printf 'no line %s\n--- stdout\n%s\n--- stderr\n%s\n' "$2" "$(cat "$out")" "$(cat "$err")"
  exit 1
}

expect "$out" '^\{"event":"started","file":"libex_greeter.so","name":"greeter","time":"[^"]*"\}$'
cp "$work/staging/libex_welcome.so" "$work/staging/copy.so"
mv "$work/staging/copy.so" "$work/dir/libex_welcome.so"
expect "$out" '^\{"event":"refused","file":"libex_welcome.so".*,"time":"[^"]*"\}$'

(cd "$work/staging" && sha256sum libex_greeter.so libex_welcome.so) >"$list"
kill -HUP "$pid"
expect "$err" "read the digest list $list again"
rm "$work/dir/libex_welcome.so"
cp "$work/staging/libex_welcome.so" "$work/staging/copy.so"
mv "$work/staging/copy.so" "$work/dir/libex_welcome.so"
expect "$out" '^\{"event":"started","file":"libex_welcome.so","name":"welcome","time":"[^"]*"\}$'

# While watching, a changed list is read again without a signal.
cp "$bundles/libex_storage.so" "$work/staging/"
chmod 0644 "$work/staging/libex_storage.so"
(cd "$work/staging" && sha256sum libex_greeter.so libex_welcome.so libex_storage.so) >"$list.new"
mv "$list.new" "$list"
for _ in $(seq 300); do
  [ "$(grep -c "read the digest list $list again" "$err")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c "read the digest list $list again" "$err")" -ge 2 ] || {
  printf 'the changed list was not read again\n--- stderr\n%s\n' "$(cat "$err")"
  exit 1
}
cp "$work/staging/libex_storage.so" "$work/staging/copy.so"
mv "$work/staging/copy.so" "$work/dir/libex_storage.so"
expect "$out" '^\{"event":"started","file":"libex_storage.so","name":"storage","time":"[^"]*"\}$'

rm "$list"
kill -HUP "$pid"
expect "$err" "kept the digest list in force"
kill -0 "$pid"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
if [ "$status" -ne 0 ]; then
  printf 'the host exited %s\n--- stderr\n%s\n' "$status" "$(cat "$err")"
  exit 1
fi
