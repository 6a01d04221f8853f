#!/usr/bin/env bash
# Win64 keeps the stack 16-byte aligned only, and MinGW's GCC does not realign it for 32-byte
# vectors: an aligned 32-byte move to or from a stack slot (a spill of a ymm register) faults
# whenever the frame happens to sit at an odd 16. The AVX translation units must therefore
# hold no aligned ymm move whose address is on the stack (%rsp or %rbp).
# Usage: check_aligned_stack_moves.sh <objdump> <object file>...
set -euo pipefail
objdump="$1"
shift
[ $# -gt 0 ] || { echo "no object files given"; exit 1; }

status=0
for object in "$@"; do
  moves="$("$objdump" -d --no-show-raw-insn "$object" |
           grep -E 'vmov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq)[[:space:]].*%ymm' |
           grep -E '\((%rsp|%rbp)[,)]' || true)"
  if [ -n "$moves" ]; then
    echo "$object: aligned 32-byte moves on the stack:"
    echo "$moves"
    status=1
  else
    echo "$object: no aligned 32-byte stack moves ($("$objdump" -d "$object" | grep -c '%ymm') ymm instructions)"
  fi
done
exit $status
