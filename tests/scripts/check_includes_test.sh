#!/usr/bin/env bash
# scripts/check-includes over small trees of our own: the downward tree passes; an include up
# the order, and one of a library that is not linked, each fail and are named.
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree() { # tree <folder>: a low library, a middle one linking it, a high one linking the middle
  local t="$1"
  mkdir -p "$t/low" "$t/mid" "$t/high"
  printf 'add_subdirectory(low)\nadd_subdirectory(mid)\nadd_subdirectory(high)\n' >"$t/CMakeLists.txt"
  printf 'qd_add_library(low SOURCES\n    Low.cpp)\n' >"$t/low/CMakeLists.txt"
  printf 'qd_add_library(mid SOURCES Mid.cpp)\ntarget_link_libraries(qd_mid PRIVATE qd::low)\n' >"$t/mid/CMakeLists.txt"
  printf 'qd_add_library(high SOURCES High.cpp)\ntarget_link_libraries(qd_high PRIVATE qd::mid)\n' >"$t/high/CMakeLists.txt"
  for n in low/Low mid/Mid high/High; do : >"$t/$n.h"; printf '#include "%s.h"\n' "$n" >"$t/$n.cpp"; done
  printf '#include "low/Low.h"\n' >>"$t/mid/Mid.cpp"
  printf '#include "mid/Mid.h"\n' >>"$t/high/High.cpp"
}

tree "$work/good"
"$check" "$work/good" >/dev/null || { echo "a downward tree failed the check"; exit 1; }

tree "$work/up"
printf '#include "high/High.h"\n' >>"$work/up/low/Low.cpp"
if out="$("$check" "$work/up" 2>&1)"; then echo "an upward include passed the check"; exit 1; fi
grep -q 'low/Low.cpp:2: qd_low includes high/High.h of qd_high' <<<"$out" || { echo "the upward include is not named: $out"; exit 1; }
grep -q 'folder low includes high/High.h of folder high, added after it' <<<"$out" || { echo "the folder order is not named: $out"; exit 1; }

# High links mid privately: mid's own links do not reach high, so low is not high's to include.
tree "$work/unlinked"
printf '#include "low/Low.h"\n' >>"$work/unlinked/high/High.cpp"
if out="$("$check" "$work/unlinked" 2>&1)"; then echo "an include of an unlinked library passed the check"; exit 1; fi
grep -q 'qd_high includes low/Low.h of qd_low, which it does not link' <<<"$out" || { echo "the unlinked include is not named: $out"; exit 1; }

# ...but a public link carries through.
tree "$work/public"
sed -i 's/PRIVATE qd::low/PUBLIC qd::low/' "$work/public/mid/CMakeLists.txt"
printf '#include "low/Low.h"\n' >>"$work/public/high/High.cpp"
"$check" "$work/public" >/dev/null || { echo "an include through a public link failed the check"; exit 1; }
echo "the include check passes the downward trees and names the upward and unlinked includes"
