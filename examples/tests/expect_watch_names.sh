#!/usr/bin/env bash
# Runs PROGRAM --watch over a fresh directory below WORK_DIR holding bundles of BUNDLE_DIR under
# hostile names, once with text lines and all log records, once with --format json: no name may
# forge a line, and every JSON line must name its file, exact bytes included.
#
#   expect_watch_names.sh PROGRAM BUNDLE_DIR WORK_DIR
set -euo pipefail
program=$1 bundles=$2 work=$3
forged=$'libex_\n[error] forged\n\e[2Jstarted x.so'
odd=$'lib\xff.so'

# run ARGS...: runs the host until both files have an event line, then ends it with SIGTERM.
run() {
  rm -rf "$work"
  mkdir -p "$work/dir"
  cp "$bundles/libex_greeter.so" "$work/dir/$forged"
  cp "$bundles/libex_welcome.so" "$work/dir/$odd"
  "$program" --watch --bundles "$work/dir" "$@" >"$work/stdout" 2>"$work/stderr" &
  local pid=$! events=0
  trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
  for _ in $(seq 300); do
    events=$(grep -ac -e 'forged' -e '%ff' -e 'xff' "$work/stdout" || true)
    [ "$events" -ge 2 ] && break
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid" || true
  trap - EXIT
  if [ "$events" -lt 2 ]; then
    printf 'no events for both files\n--- stdout\n%s\n--- stderr\n%s\n' "$(cat -v "$work/stdout")" \
      "$(cat -v "$work/stderr")"
    exit 1
  fi
}

run --log all
# Each line is an event or a record; nothing a name holds starts a line or reaches the terminal.
if grep -avE '^(installed|started|skipped|updated|stopped|removed|failed) ' "$work/stdout" | grep -aq .; then
  printf 'a line that is no event:\n%s\n' "$(cat -v "$work/stdout")"
  exit 1
fi
if grep -avE '^\[(trace|info|warning|error)\] ' "$work/stderr" | grep -aq . || grep -aq $'\e' "$work/stderr"; then
  printf 'a record line forged or raw:\n%s\n' "$(cat -v "$work/stderr")"
  exit 1
fi
grep -aqF 'libex_\n[error] forged\n\x1b[2Jstarted x.so' "$work/stdout" || {
  printf 'the name is not shown escaped:\n%s\n' "$(cat -v "$work/stdout")"
  exit 1
}

run --format json
python3 - "$work/stdout" "$forged" "$odd" <<'PY'
import json, sys, urllib.parse
names = set()
with open(sys.argv[1], "rb") as lines:
    for line in lines:
        event = json.loads(line)
        names.add(urllib.parse.unquote_to_bytes(event["fileBytes"]) if "fileBytes" in event
                  else event["file"].encode())
wanted = {name.encode("utf-8", "surrogateescape") for name in sys.argv[2:]}
if not wanted <= names:
    sys.exit(f"files named {names}, expected {wanted}")
PY
