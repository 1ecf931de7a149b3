#!/usr/bin/env bash
# Runs PROGRAM over a directory below WORK_DIR holding a bundle of BUNDLE_DIR beside a FIFO, a bound
# socket and a device with bundle names: the start passes each over at once with its reason, also
# when a digest list names them, and the watching host still ends on SIGTERM.
#
#   expect_special_files.sh PROGRAM BUNDLE_DIR WORK_DIR
set -euo pipefail
program=$1 bundles=$2 work=$3
rm -rf "$work"
mkdir -p "$work/dir"
cp "$bundles/libex_greeter.so" "$work/dir/"
mkfifo "$work/dir/libfifo.so"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/dir/libsocket.so"
if [ "$(id -u)" -eq 0 ]; then
  mknod "$work/dir/libdevice.so" c 1 3
else
  ln -s /dev/null "$work/dir/libdevice.so"
fi
{
  sha256sum "$work/dir/libex_greeter.so"
  for name in libfifo.so libsocket.so libdevice.so; do
    printf '%064d  %s\n' 0 "$name"
  done
} >"$work/digests.sha256"

# passes_over ARGS...: a start that must end by itself, naming each special file with its reason.
passes_over() {
  local status=0
  timeout 60 "$program" --bundles "$work/dir" --start all --log all "$@" >"$work/stdout" 2>"$work/stderr" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    printf 'exit status %s\n--- stderr\n%s\n' "$status" "$(cat "$work/stderr")"
    exit 1
  fi
  for name in libfifo.so libsocket.so libdevice.so; do
    grep -aqE "Passing over $work/dir/$name: .*(FIFO|socket|device|not a regular file)" "$work/stderr" || {
      printf 'no reason for %s\n--- stderr\n%s\n' "$name" "$(cat "$work/stderr")"
      exit 1
    }
  done
}
passes_over --trust enforce
passes_over --trust warn --digests "$work/digests.sha256"

"$program" --watch --bundles "$work/dir" --format json >"$work/stdout" 2>"$work/stderr" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  grep -qF '"event":"started","file":"libex_greeter.so"' "$work/stdout" && break
  sleep 0.1
done
kill -TERM "$pid"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  printf 'the host did not end on SIGTERM\n--- stdout\n%s\n--- stderr\n%s\n' "$(cat "$work/stdout")" \
    "$(cat "$work/stderr")"
  exit 1
fi
status=0
wait "$pid" || status=$?
trap - EXIT
if [ "$status" -ne 0 ] || ! grep -qF '"event":"started","file":"libex_greeter.so"' "$work/stdout"; then
  printf 'exit status %s\n--- stdout\n%s\n--- stderr\n%s\n' "$status" "$(cat "$work/stdout")" "$(cat "$work/stderr")"
  exit 1
fi
