#!/usr/bin/env bash
# The stand-alone program on a virtual display over the tests' art folder: its window shows the
# console, whose screenshot must hold the panel scaled into the window at the console's places.
# Without the art folder the same program shows the missing-data notice instead.
# Arguments: the program, the art writer, the screenshot checker.
set -u
program="$1"
make_art="$2"
check_shot="$3"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/standalone_common.sh"

art="$home/art"
"$make_art" "$art" || fail "the art folder could not be written"

# The editor's GL context on Mesa's software renderer, as on a machine without a GPU.
RURIDODERI_VAV_IVE="$art" LIBGL_ALWAYS_SOFTWARE=1 start_program window
# A first run opens the editor at the console's starting size, 1024 x 576; its place in the
# window (below the title bar and the program's notices) is found from the panel. The scene's
# GL frame shows the open water through the glass.
shot_until "$home/screen.png" "$check_shot" "$home/screen.png" 1024 576 scene-glass
[ -n "$(window_line)" ] || fail "the window went away"
kill -INT "$app"
expect_clean_exit "an interrupt"

# The scene's GL build succeeds on Mesa's software GL: no failure reaches the product's gpu.log.
gpu_log="$XDG_CONFIG_HOME/Brackenfold/Riri/Quillmere Davi/gpu.log"
if [ -s "$gpu_log" ]; then fail "gpu.log holds a GL failure: $(cat "$gpu_log")"; fi

# Without the art folder: the notice, no panel.
start_program window
sleep 3
import -window root "$home/notice.png" || fail "no screenshot of the notice"
"$check_shot" --no-panel "$home/notice.png" || fail "without the art folder the program still shows the panel"
kill -INT "$app"
expect_clean_exit "an interrupt"
echo "the stand-alone program shows the console over the art folder, and the notice without it"
