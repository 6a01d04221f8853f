#!/usr/bin/env bash
# The stand-alone program started over a damaged settings file of each kind, on the virtual
# display the caller provides and with no audio device: it shows its window, quits on an
# interrupt, keeps the damaged file beside the new one under another name, and leaves the
# product's other settings files as they were.
# Usage: run_standalone_over_damaged_settings.sh <program> <settings tool>
set -u
program="$1"
tool="$2"
source "$(dirname "$0")/standalone_common.sh"

folder="$(dirname "$settings")"
mkdir -p "$folder"
good_json='{ "tuner_reference_hz": 442 }'
kinds="$("$tool" damaged-kinds)" || fail "the settings tool lists no damaged kinds"
for kind in $kinds; do
  rm -f "$folder"/*
  printf '%s\n' "$good_json" >"$folder/settings.json"
  "$tool" write-damaged "$settings" "$kind" || fail "the settings tool could not write a $kind file"
  cp "$settings" "$home/damaged"

  start_program window
  sleep 1
  kill -INT "$app"
  expect_clean_exit "an interrupt over a $kind settings file"

  aside=("$settings".*.bad)
  [ -f "${aside[0]}" ] && [ "${#aside[@]}" -eq 1 ] || fail "the $kind settings file was not set aside: $(ls "$folder")"
  cmp -s "${aside[0]}" "$home/damaged" || fail "the $kind settings file set aside is not the file as it was"
  has_key audioSetup || fail "no new settings file after a start over a $kind one: $(ls "$folder")"
  [ "$(cat "$folder/settings.json")" = "$good_json" ] || fail "settings.json changed over a $kind stand-alone settings file"
done
echo "the stand-alone program started over each kind of damaged settings file, set it aside and kept the rest"
