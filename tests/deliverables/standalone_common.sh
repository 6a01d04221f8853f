# Shared by the stand-alone program's test scripts (sourced, not run): a home of the run's own,
# the settings file's place, starting the program and waiting for it to end.

# A home of this run's own (process id and a random part), removed at the end.
homes="${QD_TEST_HOMES:-${TMPDIR:-/tmp}}"
mkdir -p "$homes"
home="$(mktemp -d "$homes/standalone-$$-XXXXXX")"
cleanups=('rm -rf "$home"')
trap 'for c in "${cleanups[@]}"; do eval "$c"; done' EXIT

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" TMPDIR="$home"
settings="$XDG_CONFIG_HOME/Brackenfold/Riri/Quillmere Davi/standalone.settings"
title="Brackenfold Quillmere Davi"
log="$home/out.log"

fail() {
  echo "$*"
  echo "--- the program's output:"
  cat "$log" 2>/dev/null
  [ -n "${app:-}" ] && kill -9 "$app" 2>/dev/null
  exit 1
}

# The line of `xwininfo -root -tree` that names the program's window once the window is shown
# (a window exists before it is mapped, and may still move then), empty before.
window_line() {
  local line id
  line="$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\":" | head -n 1)"
  id="$(printf '%s' "$line" | awk '{ print $1 }')"
  [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && printf '%s\n' "$line"
}

# Starts the program in the background (its process id in $app); with "window", waits up to
# 20 s for its window.
start_program() {
  "$program" >>"$log" 2>&1 &
  app=$!
  if [ "${1:-}" = "window" ]; then
    for _ in $(seq 1 200); do
      [ -n "$(window_line)" ] && return 0
      kill -0 "$app" 2>/dev/null || fail "the program ended before it showed its window"
      sleep 0.1
    done
    fail "no window named \"$title\" within 20 s"
  fi
}

# Waits up to 15 s for the program to end after what $1 names, and expects a clean exit.
expect_clean_exit() {
  for _ in $(seq 1 150); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app" 2>/dev/null && fail "the program did not quit within 15 s of $1"
  wait "$app"
  local status=$?
  [ "$status" -eq 0 ] || fail "the program exited with status $status after $1"
  app=""
}

has_key() {
  [ -f "$settings" ] && grep -q "name=\"$1\"" "$settings"
}

# Takes screenshots of the whole display into $1 until the check "$2 ..." passes on one, for up
# to 60 s: a loaded machine may take seconds to paint a new window, and nothing the program
# says tells when it has. Fails with the last check's output when none passes.
shot_until() {
  local shot="$1"
  shift
  local out=""
  for _ in $(seq 1 120); do
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window showed what was expected"
    if import -window root "$shot" 2>/dev/null && out="$("$@" 2>&1)"; then
      return 0
    fi
    sleep 0.5
  done
  fail "no screenshot within 60 s passed: $out"
}
