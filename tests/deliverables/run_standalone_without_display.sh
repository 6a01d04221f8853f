#!/usr/bin/env bash
# The stand-alone program started without a display: it makes no window, runs its audio in a
# window-less holder, and on an interrupt still stores the processor state (and no window
# position, there being no window).
# The framework reads an unset DISPLAY as ":0", where another test's virtual display or the
# user's desktop may be; so DISPLAY names a display number that no server holds.
# Usage: run_standalone_without_display.sh <program>
set -u
program="$1"
source "$(dirname "$0")/standalone_common.sh"
unset WAYLAND_DISPLAY
number=65000
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
export DISPLAY=":$number"

start_program
sleep 4
kill -0 "$app" 2>/dev/null || { wait "$app"; fail "the program without a display is not running after 4 s (status $?)"; }
kill -INT "$app"
expect_clean_exit "an interrupt"
for key in filterState audioSetup shouldMuteInput; do
  has_key "$key" || fail "the settings file lacks \"$key\": $(cat "$settings" 2>/dev/null)"
done
has_key windowX && fail "a window position was stored, so a window was made"
echo "the stand-alone program ran without a display and kept its state"
