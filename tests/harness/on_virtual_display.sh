#!/usr/bin/env bash
# Runs a command on a virtual display of its own: an Xvfb server that picks a free display
# number itself (so any number of these can start at once), stopped when the command ends. It
# keeps what clients made (atoms) after they disconnect, as a desktop's display does.
# --server-args "..." first passes further arguments to the server (for example "-extension GLX"
# for a display without GL).
set -u
server_args=""
if [ "${1:-}" = "--server-args" ]; then
  server_args="$2"
  shift 2
fi
fifo_dir="$(mktemp -d "${TMPDIR:-/tmp}/display-XXXXXX")"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/number"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset $server_args 3>"$fifo_dir/number" >"$fifo_dir/xvfb.log" 2>&1 &
server=$!
number=""
read -r -t 20 number <"$fifo_dir/number" || true
if [ -z "$number" ]; then
  echo "the virtual display did not start:"; cat "$fifo_dir/xvfb.log"; exit 1
fi

DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
server=""
exit $status
