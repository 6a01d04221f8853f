#!/usr/bin/env bash
# Loads the CLAP module in Debian's qtractor plug-in scanner, a real CLAP host, and checks the
# line it reports: type, name, audio ins:outs, MIDI ins:outs, parameter ins:outs, flags, file.
set -u
module="$1"
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
if [ ! -x "$scanner" ]; then
  echo "qtractor_plugin_scan is missing (scripts/setup installs qtractor)"; exit 1
fi

# A home of this run's own (process id and a random part), removed at the end.
homes="${QD_TEST_HOMES:-${TMPDIR:-/tmp}}"
mkdir -p "$homes"
home="$(mktemp -d "$homes/qtractor-scan-$$-XXXXXX")"
trap 'rm -rf "$home"' EXIT
line="$(printf 'CLAP:%s\n' "$module" | HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" TMPDIR="$home" timeout 60 "$scanner" 2>"$home/err.log")"
status=$?
echo "$line"
if [ "$status" -ne 0 ]; then
  echo "the scanner exited with status $status"; cat "$home/err.log"; exit 1
fi

IFS='|' read -r type name audio midi params flags file _ <<<"$line"
fail=0
check() { if [ "$2" != "$3" ]; then echo "$1: expected '$3', got '$2'"; fail=1; fi; }
check type "$type" "CLAP"
check name "$name" "Quillmere Davi"
check "audio ports" "$audio" "2:2"
check "MIDI ports" "$midi" "0:0"
check parameters "$params" "118:0"
check file "$file" "$module"
case ",$flags," in *,GUI,*) ;; *) echo "flags: no GUI in '$flags'"; fail=1 ;; esac
[ "$fail" -eq 0 ] && echo "the scanner lists the plug-in"
exit "$fail"
