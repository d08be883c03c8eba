#!/usr/bin/env bash
# Checks the first steps of a new user:
#  1. the README's "Try it" command, taken from README.md as written, builds
#     with the ship preset only what ships and the programs (no test, fuzzer,
#     benchmark or GoogleTest target) and answers with the words of the
#     prompts;
#  2. a build configured with tests on a machine without GoogleTest still
#     configures the same library and programs, and its test run fails with
#     a message that says GoogleTest is missing.
# Prints one line per check passed; ends non-zero at the first failure.
#
#   scripts/check-try-it.sh        (KESTROVA_JOBS limits the build's jobs)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL=${KESTROVA_JOBS:-$(nproc)}

fail() {
  echo "check-try-it: $*" >&2
  exit 1
}

# ------------------------------------------------------------------ Try it
command=$(grep -m 1 '^cmake --preset ship ' README.md) ||
  fail "README.md has no Try it command starting with 'cmake --preset ship'"
log=build/try-it.log
mkdir -p build
if ! bash -c "$command" >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  fail "the Try it command of README.md failed"
fi
extra=$(ninja -C build/ship -t targets all | grep -E '(_test|_fuzz|_bench|gtest|gmock)' || true)
[ -z "$extra" ] || fail "the ship preset has targets that do not ship: $(head -n 5 <<<"$extra")"
echo "try it: the ship preset has $(ninja -C build/ship -t targets all | grep -c -E '^[^ ]+\.(o|obj): ') object files and no test target"
grep -q '^VoiceStatus=0$' "$log" || fail "the Try it command was not served: $(tail -n 5 "$log")"
grep -q -P '^  \$15DC\thello$' "$log" || fail "the Try it command printed no words: $(tail -n 5 "$log")"
echo "try it: the README's command is served and speaks"

# ------------------------------------------------------------------ no GoogleTest
dir=build/no-googletest
rm -rf "$dir"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DKESTROVA_TESTS=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DKESTROVA_GTEST_SOURCE_DIR="$root/$dir/none" >"$dir.log" 2>&1; then
  tail -n 20 "$dir.log" >&2
  fail "configuring without GoogleTest failed"
fi
grep -q 'GoogleTest was not found' "$dir.log" || fail "configuring without GoogleTest gave no warning"
# What is compiled and linked, by output file.
built() { ninja -C "$1" -t targets all | grep -E ': [A-Z_]*(COMPILER|LINKER)' | cut -d: -f1 | sort; }
diff <(built build/ship) <(built "$dir") >&2 ||
  fail "without GoogleTest the build has other targets than the ship preset"
if ctest --test-dir "$dir" --output-on-failure >"$dir/ctest.log" 2>&1; then
  fail "the tests pass without GoogleTest"
fi
grep -q 'GoogleTest was not found when this build was configured' "$dir/ctest.log" ||
  fail "the test run without GoogleTest does not say so: $(tail -n 5 "$dir/ctest.log")"
echo "no GoogleTest: the library and the programs configure, the test run says GoogleTest is missing"
