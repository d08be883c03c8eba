#!/usr/bin/env bash
# Checks a built Kestrova.so: it exports exactly the four entry points, and
# holds nothing that only tests use: no symbol of the test-only platform
# target (kestrova_platform_testing), nothing of the engine's test-only
# holder (kestrova_engine_testing), no GoogleTest, and none of the names
# below, which left the product because only tests called them.
#   scripts/check-library-symbols.sh BUILD_DIR     (e.g. build/linux)
set -euo pipefail
build=${1:?usage: check-library-symbols.sh BUILD_DIR}
lib=$build/plugin/Kestrova.so
testing=$build/platform/libkestrova_platform_testing.a
engine_testing=$build/scenario/libkestrova_engine_testing.a
for file in "$lib" "$testing" "$engine_testing"; do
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

# What the test-only targets define must not be in the library: all of the
# platform's, and the engine's holder's own code (the inline code of the
# engine's headers that it instantiates is the library's too).
test_only=$(nm -C --defined-only "$testing" | sed -nE 's/^[0-9a-f]+ [TWV] //p' | grep '^kestrova::' | sort -u)
[ -n "$test_only" ] || { echo "check-library-symbols: $testing defines nothing" >&2; exit 1; }
engine_test_only=$(nm -C --defined-only "$engine_testing" | sed -nE 's/^[0-9a-f]+ [TWV] //p' |
  grep '^kestrova::tTestVoiceHolder::' | sort -u)
[ -n "$engine_test_only" ] || { echo "check-library-symbols: $engine_testing defines nothing" >&2; exit 1; }
test_only=$(printf '%s\n%s\n' "$test_only" "$engine_test_only")
found=$(sed -E 's/^. //' <<<"$symbols" | grep -Fx -f <(printf '%s\n' "$test_only") || true)
if [ -n "$found" ]; then
  echo "check-library-symbols: $lib holds test-only code:" >&2
  echo "$found" >&2
  fail=1
fi

# Names that only tests used (the engine holder's single handlers, table
# building and the like, now tTestVoiceHolder's), and GoogleTest. (The log's
# sub-log writers stay: they are part of the log's interface, which a host's
# log client shares, though the plug-in itself names no sub-log.)
holder_only='Macro[A-Za-z]+|BuildSectionTables|FreeSectionTables|ComposeIdent|AppendIdentMessage|PluralForm|ScnDirectory|ScnFileName|LanguageNumber'
found=$(grep -E "kestrova::(GetListInt|GetListFloat)\(|kestrova::tAutoVoiceHolder::($holder_only)\(|(^| )testing::" \
  <<<"$symbols" || true)
if [ -n "$found" ]; then
  echo "check-library-symbols: $lib holds code that only tests use:" >&2
  echo "$found" >&2
  fail=1
fi

[ "$fail" -eq 0 ] && echo "check-library-symbols: $lib: the four exports, $(wc -l <<<"$symbols") symbols, nothing test-only"
exit "$fail"
