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

# The program's known folders (its settings, devices and factory data) in this run's folder:
# the test prefix names them by these variables (see scripts/test). Wine shows the Unix root
# as drive Z:, and a known folder must exist to be found.
for known in QD_TEST_APPDATA:AppData/Roaming QD_TEST_LOCALAPPDATA:AppData/Local QD_TEST_PROGRAMDATA:ProgramData; do
  folder="$home/${known#*:}"
  mkdir -p "$folder"
  windows_folder="Z:${folder//\//\\}"
  export "${known%%:*}=$windows_folder"
done

"$wine" "$program" >"$log" 2>&1 &
app=$!

sleep 6
if ! kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program is not running after 6 s"; cat "$log"; exit 1
fi

# The close request needs the window: under load Wine may take longer than those seconds to
# show it, and taskkill without /F then finds nothing to send WM_CLOSE to. It is asked again
# until a window took it (or the program ended), for a minute at most.
closed=""
for _ in $(seq 1 120); do
  kill -0 "$app" 2>/dev/null || break
  if "$wine" taskkill /IM "$(basename "$program")" >/dev/null 2>&1; then
    closed=yes
    break
  fi
  sleep 0.5
done
if [ -z "$closed" ] && kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program showed no window to close within a minute"; cat "$log"; kill -9 "$app"; exit 1
fi

# Under Wine, with no sound card, the framework's Windows audio devices take about ten seconds to
# close (each waits up to five for its audio thread to stop): the bound leaves room for that on a
# loaded machine.
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  echo "the stand-alone program did not quit within 30 s of closing its window:"; cat "$log"; kill -9 "$app"; exit 1
fi

wait "$app"
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
  echo "the stand-alone program exited with status $status"; exit 1
fi
echo "the stand-alone program started and quit cleanly"
