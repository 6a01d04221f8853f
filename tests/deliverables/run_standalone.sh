#!/usr/bin/env bash
# Starts the stand-alone program under a virtual display with no audio device, lets it run,
# then asks it to quit (the framework quits on an interrupt) and expects a clean exit.
set -u
program="$1"
# A home of this run's own (process id and a random part), removed at the end.
homes="${QD_TEST_HOMES:-${TMPDIR:-/tmp}}"
mkdir -p "$homes"
home="$(mktemp -d "$homes/standalone-$$-XXXXXX")"
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  TMPDIR="$home" xvfb-run -a -s "-screen 0 1280x800x24" "$program" \
    >"$home/out.log" 2>&1 &
runner=$!

sleep 4
# The program among the runner's descendants (xvfb-run starts it as a child on some versions and
# as a grandchild on others); never one of the same program's other runs on this machine.
app=""
generation="$runner"
while [ -z "$app" ] && [ -n "$generation" ]; do
  app="$(for parent in $generation; do pgrep -P "$parent" -f "$(basename "$program")"; done | head -n 1)"
  generation="$(for parent in $generation; do pgrep -P "$parent"; done)"
done
if [ -z "$app" ] || ! kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program is not running after 4 s"; cat "$home/out.log"; exit 1
fi

kill -INT "$app"
for _ in $(seq 1 100); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program did not quit within 10 s of an interrupt"; kill -9 "$app"; exit 1
fi

wait "$runner"
status=$?
cat "$home/out.log"
if [ "$status" -ne 0 ]; then
  echo "the stand-alone program exited with status $status"; exit 1
fi
echo "the stand-alone program started and quit cleanly"
