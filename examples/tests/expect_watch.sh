#!/usr/bin/env bash
# Runs PROGRAM --watch --format json over a fresh directory below WORK_DIR, drops, replaces and
# deletes bundle files of BUNDLE_DIR there, and ends it with SIGTERM: each change must show as its
# JSON line within 30 s (compared without its time), every line valid against SCHEMA, and the host
# must exit 0.
#
#   expect_watch.sh PROGRAM BUNDLE_DIR WORK_DIR PYTHON VALIDATOR SCHEMA
set -euo pipefail
program=$1 bundles=$2 work=$3 python=$4 validator=$5 schema=$6
rm -rf "$work"
mkdir -p "$work/dir" "$work/staging"
out=$work/stdout
cp "$bundles/libex_greeter.so" "$work/dir/"

"$program" --watch --bundles "$work/dir" --format json >"$out" 2>"$work/stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT

# The lines without their times, which differ from run to run.
timeless() {
  sed -E 's/,"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z"//' "$out"
}

# expect LINE: waits for LINE to appear whole on the host's standard output.
expect() {
  for _ in $(seq 300); do
    if timeless | grep -qxF -- "$1"; then
      return 0
    fi
    sleep 0.1
  done
  printf 'no line %s\n--- stdout\n%s\n--- stderr\n%s\n' "$1" "$(cat "$out")" "$(cat "$work/stderr")"
  exit 1
}

expect '{"event":"installed","file":"libex_greeter.so","name":"greeter"}'
expect '{"event":"started","file":"libex_greeter.so","name":"greeter"}'

cp "$bundles/libex_welcome.so" "$work/staging/"
mv "$work/staging/libex_welcome.so" "$work/dir/"
expect '{"event":"started","file":"libex_welcome.so","name":"welcome"}'

cp "$bundles/libex_windows_tools.so" "$work/dir/"
expect '{"event":"skipped","file":"libex_windows_tools.so","name":"windows-tools","reason":"filtered out"}'

# Another build under the same file name replaces the running one.
cp "$bundles/libex_linux_tools.so" "$work/dir/libex_greeter.so"
expect '{"event":"updated","file":"libex_greeter.so","name":"linux-tools"}'

rm "$work/dir/libex_welcome.so"
expect '{"event":"stopped","file":"libex_welcome.so","name":"welcome"}'
expect '{"event":"removed","file":"libex_welcome.so","name":"welcome"}'

printf 'no bundle' >"$work/dir/libex_broken.so"
for _ in $(seq 300); do
  timeless | grep -q '^{"event":"skipped","file":"libex_broken.so","reason":"not a bundle: [^"]\+"}$' && break
  sleep 0.1
done
timeless | grep -q '^{"event":"skipped","file":"libex_broken.so","reason":"not a bundle: [^"]\+"}$' || {
  printf 'no skipped line for libex_broken.so\n%s\n' "$(cat "$out")"
  exit 1
}

# A file that others may write is refused by default, with the reason.
cp "$bundles/libex_welcome.so" "$work/staging/libex_open.so"
chmod 0666 "$work/staging/libex_open.so"
mv "$work/staging/libex_open.so" "$work/dir/"
refused='^{"event":"refused","file":"libex_open.so","reason":"refusing [^"]*/libex_open.so: [^"]*/libex_open.so is writable by others (mode 0666)"}$'
for _ in $(seq 300); do
  timeless | grep -q "$refused" && break
  sleep 0.1
done
timeless | grep -q "$refused" || {
  printf 'no refusal of libex_open.so\n%s\n' "$(cat "$out")"
  exit 1
}

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
if [ "$status" != 0 ]; then
  printf 'exit status %s after SIGTERM\n--- stderr\n%s\n' "$status" "$(cat "$work/stderr")"
  exit 1
fi
# One line per event, nothing else.
lines=$(wc -l <"$out")
if [ "$lines" != 11 ]; then
  printf '%s lines, expected 11:\n%s\n' "$lines" "$(cat "$out")"
  exit 1
fi
# Each line, time included, is a watch event of the installed schema.
mkdir -p "$work/lines"
split -l 1 -d -a 2 --additional-suffix=.json "$out" "$work/lines/line"
"$python" "$validator" "$schema" "$work/lines/"*.json
