#!/usr/bin/env bash
# The stand-alone program on a virtual display over the tests' art folder with the web export
# asked for: it writes the web face into the named folder, done.txt last, and its places.json
# names the product's drive knob rectangle.
# Arguments: the program, the art writer.
set -u
program="$1"
make_art="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/standalone_common.sh"

art="$home/art"
web="$home/web"
mkdir -p "$web"
"$make_art" "$art" || fail "the art folder could not be written"

started="$(date +%s.%N)"
RURIDODERI_VAV_IVE="$art" VANTRELLAMP_WEB_EXPORT="$web" LIBGL_ALWAYS_SOFTWARE=1 start_program window
for _ in $(seq 1 600); do
  [ -f "$web/done.txt" ] && break
  kill -0 "$app" 2>/dev/null || fail "the program ended before the export was done"
  sleep 0.1
done
[ -f "$web/done.txt" ] || fail "no done.txt within 60 s"
[ -f "$web/places.json" ] || fail "done.txt was written without places.json"
took="$(echo "$(date +%s.%N) - $started" | bc)"
for f in "$web"/*; do
  [ "$f" -nt "$web/done.txt" ] && fail "$(basename "$f") was written after done.txt"
done

# The product's drive knob, in design units.
drive="$(jq -c '.drive | [.x, .y, .w, .h]' "$web/places.json")" || fail "places.json does not parse"
[ "$drive" = "[416.5,801.2999877929688,97,97]" ] || fail "places.json's drive rectangle is $drive"

# The cabin's world, the editor's root keys and one poster a channel.
world="$(jq -c '[.world.gears, (.world.columns | length), .world.columns[0].reading, .stills, (.posters | length), .window.w]' "$web/places.json")"
[ "$world" = '[3,5,"whole dB",["still.webp"],3,1672]' ] || fail "places.json's world and posters are $world"
for p in poster-still poster-0-still poster-1-hole poster-2-still; do
  [ -f "$web/$p.webp" ] || fail "no $p.webp"
done

kill -INT "$app"
expect_clean_exit "an interrupt"
echo "the stand-alone program writes the web face with the product's places and world in $took s"
