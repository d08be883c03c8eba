#!/usr/bin/env bash
# The one test command: installs what is missing (Debian 12), the 32-bit
# Windows runner included, builds the Linux, Windows x86_64 and Windows i686
# targets, runs the native suite, the README's Try it command, the sanitizer
# suites, the x86_64 suite under Wine and the i686 suite under 32-bit Wine in
# qemu-i386, builds and checks the packages, compares the answers of the three
# builds, checks the shipped DLLs' exports and imports, and ends non-zero on
# any failure.
#
#   scripts/test-all.sh            everything
#   KESTROVA_JOBS=2 scripts/test-all.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${KESTROVA_JOBS:-$(nproc)}

step() { printf '\n==== %s\n' "$*"; }

# ------------------------------------------------------------------ packages
needed=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev libicu-dev
        g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine64
        chromium espeak-ng clang-format)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  step "installing: ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

passed=0
failed=0
started=$SECONDS

# ------------------------------------------------------------------ 32-bit runner
# The product is the i686 DLL: its tests run under 32-bit Wine with every
# process inside qemu-i386 (scripts/wine32/README.md). A machine that cannot
# have the runner fails the run; the product is never skipped.
step "32-bit Windows runner"
mkdir -p build
runner_started=$SECONDS
if ! scripts/wine32/setup.sh build/wine32; then
  echo "tests: $passed passed, 1 failed"
  exit 1
fi
echo "runner ready in $((SECONDS - runner_started)) s"
wine32="$root/build/wine32/bin/wine32"
wineprefix32="$root/build/wineprefix32"
# Ends the persistent Wine server of the i686 prefix, however the run ends.
stop_wine32() {
  WINEPREFIX="$wineprefix32" "$root/build/wine32/lib/wine/wineserver" -k >/dev/null 2>&1 || true
}
trap stop_wine32 EXIT
# Runs ctest for a preset and adds its counts to the totals.
run_ctest() {
  local preset=$1; shift
  local log="build/$preset/ctest.log"
  set +e
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  if [ "$rc" -ne 0 ]; then
    echo "test-all: the $preset suite failed" >&2
    echo "tests: $passed passed, $((failed > 0 ? failed : 1)) failed"
    exit 1
  fi
}

build() {
  local preset=$1
  step "configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# ------------------------------------------------------------------ Linux
build linux
step "tests: linux"
run_ctest linux

# The layout of every C and C++ file (.clang-format).
step "checks: the layout of the sources"
if bash scripts/check-format.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

# The shipped library: the four exports, and nothing that only tests use.
step "checks: the symbols of Kestrova.so"
bash scripts/check-library-symbols.sh build/linux

# ------------------------------------------------------------------ first steps
# The README's Try it command as written, and a build without GoogleTest.
step "checks: Try it, and a build without GoogleTest"
if checks=$(KESTROVA_JOBS=$jobs bash scripts/check-try-it.sh); then
  echo "$checks"
  passed=$((passed + $(grep -c . <<<"$checks")))
else
  echo "$checks"
  echo "test-all: the first steps of the README failed" >&2
  echo "tests: $passed passed, $((failed + 1)) failed"
  exit 1
fi

# What README.md shows: its commands run as written, its printouts as shown.
step "checks: the README's commands"
readme=$(bash scripts/check-readme.sh)
echo "$readme"
passed=$((passed + 1))

# ------------------------------------------------------------------ sanitizers
build asan
step "tests: asan (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest asan

build tsan
step "tests: tsan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan

# ------------------------------------------------------------------ fuzzing
# Each fuzzer runs for a short bounded time on a scratch copy of its corpus
# (the checked-in corpora are replayed by every suite above). Any crash, leak
# or sanitizer report fails the run.
build fuzz
step "fuzzing: ${KESTROVA_FUZZ_SECONDS:-20} s per fuzzer"
fuzz_failed=0
fuzz_pids=()
for fuzzer in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$fuzzer" _fuzz)
  work="build/fuzz/work/$name"
  rm -rf "$work"; mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "fuzz/corpus/$name/." "$work/corpus/"
  # At most $jobs fuzzers at once, as for every other stage.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  ( ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$fuzzer" -max_total_time="${KESTROVA_FUZZ_SECONDS:-20}" -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1
    echo $? >"$work/status" ) &
  fuzz_pids+=("$!:$name")
done
for entry in "${fuzz_pids[@]}"; do
  pid=${entry%%:*}; name=${entry#*:}
  wait "$pid" 2>/dev/null || true
  if [ "$(cat "build/fuzz/work/$name/status" 2>/dev/null)" = 0 ]; then
    echo "$name: $(grep -E '^stat::number_of_executed_units' "build/fuzz/work/$name/log" | awk '{print $2}') runs, no finding"
    passed=$((passed + 1))
  else
    echo "test-all: fuzzer $name found a problem:" >&2
    tail -n 60 "build/fuzz/work/$name/log" >&2
    fuzz_failed=1
    failed=$((failed + 1))
  fi
done
if [ "$fuzz_failed" -ne 0 ]; then
  echo "tests: $passed passed, $failed failed"
  exit 1
fi

# ------------------------------------------------------------------ Windows
build win64
step "tests: win64 under Wine"
export WINEDEBUG=-all
export WINEPREFIX="$root/build/wineprefix"
mkdir -p "$WINEPREFIX"
# The first start of a fresh prefix takes a while; do it once, outside the tests.
timeout 300 /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
run_ctest win64

build win32
step "tests: win32 (i686) under 32-bit Wine in qemu-i386"
mkdir -p "$wineprefix32"
# A persistent server keeps the services that Wine's first start launches,
# so that they do not inherit a test's output and hold CTest up; the first
# start itself happens here, outside the tests.
WINEPREFIX="$wineprefix32" "$root/build/wine32/lib/wine/wineserver" -p
WINEPREFIX="$wineprefix32" timeout 300 "$wine32" wineboot -i >/dev/null 2>&1 || true
win32_started=$SECONDS
WINEPREFIX="$wineprefix32" run_ctest win32
echo "i686 suite: $((SECONDS - win32_started)) s"

# The benchmarks are measured, not judged: they are built here so that they
# keep compiling; bench/README.md says how to run them.
build bench

# The packages: what cmake --install and CPack make of the ship, win64 and
# win32 builds, installed or unpacked and run.
step "checks: packages"
if packaged=$(WINEPREFIX="$root/build/wineprefix" KESTROVA_WINE32_PREFIX="$wineprefix32" bash scripts/check-packages.sh); then
  echo "$packaged"
  passed=$((passed + $(grep -c . <<<"$packaged")))
else
  echo "$packaged"
  echo "test-all: the packages are not as they should be" >&2
  echo "tests: $passed passed, $((failed + 1)) failed"
  exit 1
fi

# Every answer of a request script must be byte for byte the same from
# Kestrova.so, from the x86_64 Kestrova.dll under Wine and from the i686
# Kestrova.dll under the 32-bit runner; the decimal values make each build
# read amounts, bounds and day counts to doubles.
step "checks: the same answers on Linux, x86_64 and i686"
script=build/answers.req
cat > "$script" <<'REQ'
ScnRequestID=1
VoiceLanguage=1
VoiceIdents=0-

ScnRequestID=2
VoiceLanguage=2
VoiceIdents=0-
VoiceParams=Name=Ann,Amount=1234567.89,Balance=-21.05,Date=45292.5,Seconds=3661,Phone=+74951234567

ScnRequestID=3
VoiceIdents=0-

ScnRequestID=4
VoiceLanguage=7

ScnRequestID=5
VoiceIdents=1,x

ScnRequestID=6
VoiceLanguage=1
VoiceIdents=0-
VoiceParams=Name=Bo,Amount=4999.995,Balance=-0.005,BalanceUsd=0.137818388,Stamp=45351.999999,Seconds=86399,Order=2147483647

ScnRequestID=7
VoiceLanguage=2
VoiceIdents=0-
VoiceParams=Amount=5000.0000000001,Balance=-1e-7,BalanceUsd=1234567.995,Stamp=0.49999999999,Order=1000001

ScnRequestID=8
VoiceLanguage=1
VoiceIdents=1,2,3,4,5,9
VoiceParams=Amount=.5e4,Balance=1e-400,BalanceUsd=99999999.99,Stamp=-0.5

ScnRequestID=9
VoiceLanguage=2
VoiceIdents=1,2,3,4,5,9
VoiceParams=Amount=2147483648.5,Balance=-2147483647.99,BalanceUsd=21.05e0,Stamp=2958465.99999999

ScnRequestID=10
VoiceLanguage=1
VoiceIdents=1,2,3,4,5,9
VoiceParams=Amount=1e400,Balance=-0.0,BalanceUsd=0.1e-1,Stamp=-693593.25

ScnRequestID=11
VoiceLanguage=2
VoiceIdents=2,3,4,5,9
VoiceParams=Amount=-5000.0001,Balance=-0.00001,BalanceUsd=0.995,Stamp=36525.000000011574
REQ
set +e
build/linux/host/kestrova-host --file "$script" > build/answers.linux
linux_rc=$?
WINEPREFIX="$root/build/wineprefix" /usr/lib/wine/wine64 build/win64/host/kestrova-host.exe --file "$script" 2>/dev/null |
  tr -d '\r' > build/answers.win64
WINEPREFIX="$wineprefix32" "$wine32" build/win32/host/kestrova-host.exe --file "$script" 2>/dev/null |
  tr -d '\r' > build/answers.win32
set -e
if [ "$linux_rc" -ne 1 ] || ! diff -u build/answers.linux build/answers.win64 ||
   ! diff -u build/answers.linux build/answers.win32; then
  echo "test-all: the answers differ between Linux, x86_64 and i686 (or the script was not answered as expected)" >&2
  echo "tests: $passed passed, 1 failed"
  exit 1
fi
echo "identical: $(grep -c '^ScnRequestID=' build/answers.linux) answers"

# The hostile host's answers (every macro with overflowing, underflowing and
# unreadable values, from threads that trap on floating-point exceptions)
# must be the same on all three too.
hostile=tests/hostile_host_test/hostile-answers.txt
for preset in win64 win32; do
  if [ ! -s "build/linux/$hostile" ] || ! diff -u "build/linux/$hostile" "build/$preset/$hostile"; then
    echo "test-all: the hostile host's answers differ between Linux and $preset" >&2
    echo "tests: $passed passed, 1 failed"
    exit 1
  fi
done
echo "identical: $(grep -c '^ScnRequestID=' "build/linux/$hostile") hostile host answers"
if [ -f plugin/Kestrova.cpp ]; then
  step "checks: the shipped DLLs"
  bash scripts/check-dll.sh build/win32/plugin/Kestrova.dll i686
  bash scripts/check-dll.sh build/win64/plugin/Kestrova.dll x86_64
fi

echo
echo "test-all: $((SECONDS - started)) s"
echo "tests: $passed passed, $failed failed"
