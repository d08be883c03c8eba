#!/usr/bin/env bash
# Checks a built Kestrova.so: it exports exactly the four entry points, and
# holds nothing that only tests use: no symbol of the test-only platform
# target (kestrova_platform_testing), no GoogleTest, and none of the names
# below, which left the product because only tests called them.
#   scripts/check-library-symbols.sh BUILD_DIR     (e.g. build/linux)
set -euo pipefail
build=${1:?usage: check-library-symbols.sh BUILD_DIR}
lib=$build/plugin/Kestrova.so
testing=$build/platform/libkestrova_platform_testing.a
for file in "$lib" "$testing"; do
  [ -f "$file" ] || { echo "check-library-symbols: $file does not exist" >&2; exit 1; }
done

fail=0
exports=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' Command_Plugin Finalize_Plugin GetName_Plugin Init_Plugin)
if [ "$exports" != "$expected" ]; then
  echo "check-library-symbols: $lib does not export exactly the four entry points:" >&2
  echo "$exports" >&2
  fail=1
fi

# Every function and object the library holds, exported or not (its symbol
# table), demangled: type letter and name.
symbols=$(nm -C --defined-only "$lib" | sed -E 's/^[0-9a-f]+ //')
[ -n "$symbols" ] || { echo "check-library-symbols: $lib has no symbol table" >&2; exit 1; }

# What the test-only target defines must not be in the library.
test_only=$(nm -C --defined-only "$testing" | sed -nE 's/^[0-9a-f]+ [TWV] //p' | grep '^kestrova::' | sort -u)
[ -n "$test_only" ] || { echo "check-library-symbols: $testing defines nothing" >&2; exit 1; }
found=$(sed -E 's/^. //' <<<"$symbols" | grep -Fx -f <(printf '%s\n' "$test_only") || true)
if [ -n "$found" ]; then
  echo "check-library-symbols: $lib holds test-only code:" >&2
  echo "$found" >&2
  fail=1
fi

# Names that only tests used, and GoogleTest. (The log's sub-log writers
# stay: they are part of the log's interface, which a host's log client
# shares, though the plug-in itself names no sub-log.)
found=$(grep -E 'kestrova::(GetListInt|GetListFloat)\(|(^| )testing::' \
  <<<"$symbols" || true)
if [ -n "$found" ]; then
  echo "check-library-symbols: $lib holds code that only tests use:" >&2
  echo "$found" >&2
  fail=1
fi

[ "$fail" -eq 0 ] && echo "check-library-symbols: $lib: the four exports, $(wc -l <<<"$symbols") symbols, nothing test-only"
exit "$fail"
