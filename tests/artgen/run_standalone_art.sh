#!/usr/bin/env bash
# The stand-alone program over the artwork as scripts/install puts it, on a 1920 x 1200 virtual
# display: the whole product is installed into a stage of this run's own, the program is started
# with RURIDODERI_VAV_IVE naming the staged faces folder and its window placed by the stored
# "windowX" and "windowY" (no window manager runs here), and the screenshot is held against a
# snapshot of the same editor by the checker.
# Arguments: the source folder, the build folder, the program, the settings tool, the checker.
set -u
source_dir="$1"
build_dir="$2"
program="$3"
settings_tool="$4"
checker="$5"
. "$source_dir/tests/deliverables/standalone_common.sh"

stage="$home/stage"
DESTDIR="$stage" "$source_dir/scripts/install" "$build_dir" >"$home/install.log" 2>&1 || fail "the staged install failed: $(cat "$home/install.log")"
faces="$stage$XDG_DATA_HOME/Brackenfold/Riri/Quillmere Davi/Factory/Faces/QuillmereDavi"
[ -f "$faces/dashboard.webp" ] || fail "no dashboard in the staged install ($faces)"

x=160
y=90
mkdir -p "$(dirname "$settings")"
"$settings_tool" value-set "$settings" windowX "$x" >/dev/null || fail "the window's place could not be stored"
"$settings_tool" value-set "$settings" windowY "$y" >/dev/null || fail "the window's place could not be stored"

export RURIDODERI_VAV_IVE="$faces"
start_program window
shot_until "$home/screen.png" env QD_SHOT="$home/screen.png" QD_SHOT_X="$x" QD_SHOT_Y="$y" "$checker"
kill -INT "$app"
expect_clean_exit "an interrupt"
echo "the stand-alone program shows the editor over the installed artwork"
