#!/usr/bin/env bash
# Windows build under Wine: starts the stand-alone program (on the display the test run
# provides, with no audio device), lets it run, then closes its window the way a user would
# (Wine's taskkill without /F sends WM_CLOSE) and expects a clean exit.
# Usage: run_standalone_wine.sh <wine64> <program.exe>
set -u
wine="$1"
program="$2"
# A folder of this run's own (process id and a random part) for its log, removed at the end.
homes="${QD_TEST_HOMES:-${TMPDIR:-/tmp}}"
mkdir -p "$homes"
home="$(mktemp -d "$homes/standalone-$$-XXXXXX")"
trap 'rm -rf "$home"' EXIT
log="$home/out.log"

"$wine" "$program" >"$log" 2>&1 &
app=$!

sleep 6
if ! kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program is not running after 6 s"; cat "$log"; exit 1
fi

"$wine" taskkill /IM "$(basename "$program")" >/dev/null 2>&1
for _ in $(seq 1 150); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program did not quit within 15 s of closing its window"; kill -9 "$app"; exit 1
fi

wait "$app"
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
  echo "the stand-alone program exited with status $status"; exit 1
fi
echo "the stand-alone program started and quit cleanly"
