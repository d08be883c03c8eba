#!/usr/bin/env bash
# Checks a built Kestrova.dll: exactly the four exports, undecorated; on i686
# each is a stdcall function (its symbol carries the @N byte count); and it
# imports system DLLs only (runtimes linked statically).
#   scripts/check-dll.sh PATH/Kestrova.dll i686|x86_64
set -euo pipefail
dll=$1
arch=$2
objdump=${arch}-w64-mingw32-objdump
[ -f "$dll" ] || { echo "check-dll: $dll does not exist" >&2; exit 1; }

fail=0
exports=$($objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\t\[/{print $NF} t && /^$/{t=0}' | sort)
expected=$(printf '%s\n' Command_Plugin Finalize_Plugin GetName_Plugin Init_Plugin)
if [ "$exports" != "$expected" ]; then
  echo "check-dll: exports are not exactly the four entry points:" >&2
  echo "$exports" >&2
  fail=1
fi

if [ "$arch" = i686 ]; then
  declare -A bytes=([Init_Plugin]=12 [GetName_Plugin]=4 [Finalize_Plugin]=0 [Command_Plugin]=12)
  symbols=$($objdump -t "$dll" || true)
  for name in "${!bytes[@]}"; do
    if ! grep -qE "[[:space:]]_${name}@${bytes[$name]}\$" <<<"$symbols"; then
      echo "check-dll: $name is not stdcall with ${bytes[$name]} argument bytes" >&2
      fail=1
    fi
  done
fi

allowed='^(KERNEL32|USER32|ADVAPI32|msvcrt|ntdll)\.dll$'
imports=$($objdump -p "$dll" | awk '/DLL Name:/{print $3}' | sort -u)
while read -r imp; do
  [ -z "$imp" ] && continue
  if ! grep -qiE "$allowed" <<<"$imp"; then
    echo "check-dll: imports a non-system DLL: $imp" >&2
    fail=1
  fi
done <<<"$imports"

if [ "$fail" -ne 0 ]; then exit 1; fi
echo "check-dll: $dll ($arch): four undecorated exports; imports: $(echo $imports)"
