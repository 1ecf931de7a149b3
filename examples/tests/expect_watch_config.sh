#!/usr/bin/env bash
# Runs PROGRAM --watch --format json with the ConfigurationAdmin bundle CONFIG_ADMIN started beside
# the framework, over a fresh directory below WORK_DIR whose config/ folder gets configuration
# files added, changed, refused (not JSON, a value of no property's kind, writable by others) and
# removed: each must show as its JSON line within 30 s, every line valid against SCHEMA, and the
# host must exit 0. Exits 77 (skipped) when the host cannot start a framework bundle.
#
#   expect_watch_config.sh PROGRAM BUNDLE_DIR CONFIG_ADMIN WORK_DIR PYTHON VALIDATOR SCHEMA
set -euo pipefail
program=$1 bundles=$2 admin=$3 work=$4 python=$5 validator=$6 schema=$7
# Read whole first: grep -q ending the pipe early would make the host's write fail.
usage=$("$program" --help 2>&1)
if ! grep -q -- '--framework-bundle' <<<"$usage"; then
  echo "this host has no --framework-bundle to start ConfigurationAdmin with"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/dir/config" "$work/staging"
chmod 0755 "$work/dir" "$work/dir/config"
out=$work/stdout
cp "$bundles/libex_greeter.so" "$work/dir/"
printf '{"text": "hello", "count": 3}' >"$work/dir/config/relay.test.greeting.json"

"$program" --watch --bundles "$work/dir" --framework-bundle "$admin" --format json >"$out" 2>"$work/stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT

timeless() {
  sed -E 's/,"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z"//' "$out"
}

# expect PATTERN: waits for a whole line matching the basic regular expression PATTERN.
expect() {
  for _ in $(seq 300); do
    if timeless | grep -qx -- "$1"; then
      return 0
    fi
    sleep 0.1
  done
  printf 'no line %s\n--- stdout\n%s\n--- stderr\n%s\n' "$1" "$(cat "$out")" "$(cat "$work/stderr")"
  exit 1
}

# put FILE TEXT [MODE]: writes beside the directory, then renames it into config/.
put() {
  printf '%s' "$2" >"$work/staging/$1"
  chmod "${3:-0644}" "$work/staging/$1"
  mv "$work/staging/$1" "$work/dir/config/$1"
}

expect '{"event":"started","file":"libex_greeter.so","name":"greeter"}'
expect '{"event":"installed","file":"config/relay.test.greeting.json","name":"relay.test.greeting"}'

put relay.test.greeting.json '{"text": "bonjour"}'
expect '{"event":"updated","file":"config/relay.test.greeting.json","name":"relay.test.greeting"}'

put relay.test.pool~first.json '{"size": 4}'
expect '{"event":"installed","file":"config/relay.test.pool~first.json","name":"relay.test.pool~first"}'

put relay.test.greeting.json '{"text": '
expect '{"event":"refused","file":"config/relay.test.greeting.json","name":"relay.test.greeting","reason":"no JSON: [^"]*"}'

put relay.test.greeting.json '{"text": null}'
expect '{"event":"refused","file":"config/relay.test.greeting.json","name":"relay.test.greeting","reason":"text is null, which no property can be"}'

put relay.test.greeting.json '{"text": "open"}' 0666
expect '{"event":"refused","file":"config/relay.test.greeting.json","name":"relay.test.greeting","reason":"refusing [^"]*/config/relay.test.greeting.json: [^"]*/config/relay.test.greeting.json is writable by others (mode 0666)"}'

rm "$work/dir/config/relay.test.pool~first.json"
expect '{"event":"removed","file":"config/relay.test.pool~first.json","name":"relay.test.pool~first"}'

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
trap - EXIT
if [ "$status" -ne 0 ]; then
  printf 'the host exited %s\n--- stderr\n%s\n' "$status" "$(cat "$work/stderr")"
  exit 1
fi
# Each line, time included, is a watch event of the installed schema.
mkdir -p "$work/lines"
split -l 1 -d -a 2 --additional-suffix=.json "$out" "$work/lines/line"
"$python" "$validator" "$schema" "$work/lines/"*.json
