#!/usr/bin/env bash
# The stand-alone program as a user meets it, on the virtual display the caller provides and
# with no audio device: its window carries the product's full name; an interrupt quits it and
# leaves the device setup, the input mute, the processor state and the window position in its
# settings file; started again it opens where it was told to and with the processor state it
# was given (a parameter changed in between); a close request quits it and the parameter is
# still there.
# Usage: run_standalone_session.sh <program> <settings tool> <window closer>
set -u
program="$1"
tool="$2"
closer="$3"
source "$(dirname "$0")/standalone_common.sh"

"$closer" --prepare || fail "the display's window manager atoms could not be made"
start_program window
sleep 1 # the holder and the editor are built before the window shows; let the loop settle
kill -INT "$app"
expect_clean_exit "an interrupt"
for key in audioSetup shouldMuteInput filterState windowX windowY; do
  has_key "$key" || fail "the settings file lacks \"$key\" after an interrupt: $(cat "$settings" 2>/dev/null)"
done

"$tool" value-set "$settings" windowX 200 && "$tool" value-set "$settings" windowY 120 &&
  "$tool" param-set "$settings" in_trim 7.5 || fail "the settings tool could not change the settings"

start_program window
line="$(window_line)"
case "$line" in
  *"+200+120") ;;
  *) fail "the window was not restored at (200, 120): $line" ;;
esac
sleep 1
"$closer" "$title" || fail "the close request could not be sent"
expect_clean_exit "a close request"

trim="$("$tool" param-get "$settings" in_trim)" || fail "no processor state after the second run"
awk -v v="$trim" 'BEGIN { exit !(v > 7.45 && v < 7.55) }' || fail "in_trim is $trim after the second run, not 7.5"
grep -q 'name="windowX" val="200"' "$settings" || fail "the window position was not kept: $(grep window "$settings")"
# A third run ended by a kill, as a crash ends it: the session is saved a few seconds after
# the start (the processor state, gone from the file before the run, is back in it), and a
# save a killed run left unfinished is cleared away.
sed -i '/name="filterState"/d' "$settings"
has_key filterState && fail "the processor state could not be taken out of the settings"
stale="$(dirname "$settings")/standalone_temp1234abcd.settings"
printf 'half a save' >"$stale" && touch -d '10 minutes ago' "$stale" || fail "the leftover save could not be made"
start_program window
for _ in $(seq 1 150); do # the program saves once its state has held still two seconds
  has_key filterState && break
  sleep 0.1
done
kill -9 "$app"
wait "$app" 2>/dev/null
app=""
has_key filterState || fail "the session was not saved within 15 s of the start"
trim="$("$tool" param-get "$settings" in_trim)" || fail "no readable processor state after a kill"
[ ! -e "$stale" ] || fail "the leftover save $stale is still there"
echo "the stand-alone program kept its window and its state across two runs, quitting on an interrupt and on a close request, and saved its session before a kill"
