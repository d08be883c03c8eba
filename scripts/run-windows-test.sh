#!/usr/bin/env bash
# run-windows-test.sh RUNNER PROGRAM [ARGS...]: how CTest runs a test program
# of the Windows presets (their CMAKE_CROSSCOMPILING_EMULATOR). RUNNER is
# /usr/lib/wine/wine64 for x86_64 or the 32-bit runner (scripts/wine32/) for
# i686; WINEPREFIX must name the prefix to use.
#
# The test passes only when the runner ends with 0 and the program's own
# verdict says so: GoogleTest's XML report (requested through GTEST_OUTPUT)
# counts at least one test and no failure or error, or a corpus replayer's
# last line reads "N inputs replayed, 0 failures" with N > 0. An emulated
# process that dies can still end with 0, and a crash or an abort ends
# before the report is written, so neither passes.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: run-windows-test.sh RUNNER PROGRAM [ARGS...]" >&2
  exit 2
fi
runner=$1
shift
# A crash ends the run instead of waiting in Wine's debugger.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winedbg.exe=d}
export WINEDEBUG=${WINEDEBUG:--all}
name=$(basename "$1" .exe)
# Relative to the working directory, which Wine maps to the program's own:
# no drive letter needs to be known.
report="gtest-report-$name-$$.xml"
log=$(mktemp)
trap 'rm -f "$log" "$report"' EXIT
rm -f "$report"

GTEST_OUTPUT="xml:$report" "$runner" "$@" >"$log" 2>&1
rc=$?
tr -d '\r' <"$log"

verdict() {
  if [ -f "$report" ]; then
    local head tests failures errors
    head=$(grep -m1 -o '<testsuites [^>]*>' "$report")
    tests=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$head")
    failures=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$head")
    errors=$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$head")
    if [ -z "$tests" ] || [ -z "$failures" ] || [ -z "$errors" ]; then
      echo "unreadable GoogleTest report"
    elif [ "$tests" -eq 0 ]; then
      echo "GoogleTest ran no test"
    elif [ "$failures" -ne 0 ] || [ "$errors" -ne 0 ]; then
      echo "GoogleTest: $failures of $tests tests failed, $errors errors"
    else
      echo "pass"
    fi
    return
  fi
  local replayed
  replayed=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ inputs replayed, [0-9]+ failures$' | tail -n 1)
  if [[ $replayed =~ ^([0-9]+)\ inputs\ replayed,\ 0\ failures$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]; then
    echo "pass"
  elif [ -n "$replayed" ]; then
    echo "replayer: $replayed"
  else
    echo "no verdict from the program (it crashed, hung or never started)"
  fi
}

result=$(verdict)
if [ "$result" != "pass" ]; then
  echo "run-windows-test: $name failed: $result (exit code $rc)" >&2
  exit 1
fi
if [ "$rc" -ne 0 ]; then
  echo "run-windows-test: $name failed: its verdict passed but the runner ended with $rc" >&2
  exit 1
fi
exit 0
