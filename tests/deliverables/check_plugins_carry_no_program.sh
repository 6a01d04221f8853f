#!/usr/bin/env bash
# The plug-in modules carry nothing of the stand-alone program: no code of its holder, its
# window or its application object, nor the input picker's device side (its construction, its
# device callbacks, its timer and the following of the device; the picker's menu side and the
# input list may be there), nor the MIDI sheet. Of the holder's names only the accessor to the
# running holder and the one pointer it reads may appear (it answers null in a plug-in), and the
# static initialiser of the file that holds them, which GCC names after that pointer on Windows. A module without a symbol table
# cannot be checked and fails.
# Usage: check_plugins_carry_no_program.sh <nm> <module> [<module> ...]
set -u
nm="$1"
shift
status=0
for module in "$@"; do
  symbols="$("$nm" -C "$module" 2>/dev/null)"
  if [ -z "$symbols" ]; then
    echo "no symbols to read in $module"; status=1; continue
  fi
  program="$(printf '%s\n' "$symbols" |
    grep -E 'StandalonePluginHolder|StandaloneFilterWindow|StandaloneApp|createStandaloneApp|standaloneSettingsFile|standaloneWindowTitle|juce_CreateApplication|standaloneInputs::Picker::(Picker|~Picker|prepare|process|timerCallback|syncDevice|ensureInputsEnabled)\(|vtable for vantrellamp::standaloneInputs::Picker$|standaloneInputs::registerPickerMaker|vantrellamp::face::MidiPanel' |
    grep -v -E ' vantrellamp::standaloneHolder\(\)$| vantrellamp::StandalonePluginHolder::running$| _GLOBAL__sub_I__ZN11vantrellamp22StandalonePluginHolder7runningE$')"
  if [ -n "$program" ]; then
    echo "$module carries stand-alone program code:"; printf '%s\n' "$program" | head -n 20; status=1
  else
    echo "$(basename "$module"): $(printf '%s\n' "$symbols" | wc -l) symbols, none of the stand-alone program"
  fi
done
exit $status
