#!/usr/bin/env bash
# The stand-alone program's devices on JACK's dummy back end (four capture and two playback
# ports, no sound card, no realtime rights), on a server of this run's own name: first the
# holder in-process (its device, its inputs, the processor's blocks, the input picker), then the
# program on the virtual display the caller provides, with a device setup choosing JACK and two
# of its inputs written beforehand: the program's input picker, seeing the device for the first
# time, switches all four on and keeps its choice. The server is stopped at the end. Skips
# (status 77) when jackd cannot start here.
# Usage: run_standalone_on_jack.sh <program> <in-process JACK test binary>
set -u
program="$1"
inprocess="$2"
source "$(dirname "$0")/standalone_common.sh"

export JACK_NO_START_SERVER=1 # no client may start a server of its own
export JACK_DEFAULT_SERVER="qd-test-$$-$RANDOM"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 4 -P 2 >"$home/jackd.log" 2>&1 &
server=$!
cleanups=('kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' "${cleanups[@]}")

# The waits are long because a loaded machine (a parallel test run) starts both slowly.
ready=""
for _ in $(seq 1 300); do
  kill -0 "$server" 2>/dev/null || break
  # The dummy driver registers its capture ports before its playback ports: both must be there.
  ports_now="$(jack_lsp 2>/dev/null)"
  if grep -q '^system:capture_4$' <<<"$ports_now" && grep -q '^system:playback_2$' <<<"$ports_now"; then ready=1; break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "skipped: jackd could not start its dummy server here:"; cat "$home/jackd.log"; exit 77
fi

"$inprocess" || { echo "the holder on the JACK dummy server failed"; exit 1; }

ports='<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="256" audioDeviceInChans="11" audioDeviceOutChans="11"/>'
mkdir -p "$(dirname "$settings")"
cat >"$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup" val="$(printf '%s' "$ports" | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g')"/>
</PROPERTIES>
XML

start_program window
client="Quillmere Davi"
# The client registers its input ports before its output ports: wait for both.
for _ in $(seq 1 300); do
  ports_now="$(jack_lsp 2>/dev/null)"
  [ "$(grep -c "^$client:in_" <<<"$ports_now")" -eq 4 ] && [ "$(grep -c "^$client:out_" <<<"$ports_now")" -eq 2 ] && break
  sleep 0.1
done
inputs="$(jack_lsp 2>/dev/null | grep -c "^$client:in_")"
outputs="$(jack_lsp 2>/dev/null | grep -c "^$client:out_")"
[ "$inputs" -eq 4 ] && [ "$outputs" -eq 2 ] ||
  fail "the program's JACK client has $inputs inputs and $outputs outputs, not 4 (the picker's) and 2: $(jack_lsp 2>&1)"
kill -INT "$app"
expect_clean_exit "an interrupt"
grep -q 'deviceType="JACK"' "$settings" || fail "the device setup no longer names JACK: $(cat "$settings")"
grep -q 'audioDeviceInChans="1111"' "$settings" || fail "the device setup does not keep the four inputs on: $(cat "$settings")"
grep -q '<VALUE name="inputOf system" val="1"/>' "$settings" || fail "no mono input choice for the device: $(cat "$settings")"
grep -q '<VALUE name="inputOf system (STEREO)" val="1/2"/>' "$settings" || fail "no stereo input choice for the device: $(cat "$settings")"
echo "the stand-alone program ran on the JACK dummy server, its picker switched the four inputs on, and it quit cleanly"
