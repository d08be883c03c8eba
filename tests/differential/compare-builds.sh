#!/usr/bin/env bash
# The differential check: every answer of this tree's build must be byte for
# byte the answer of another commit's build. Builds both (Release with debug
# information, no tests) under build/differential/, then compares
#   - the engine's transcripts (kestrova-transcript, built against each
#     build's libraries) over every fuzzer's corpus, the demo's requests in
#     every language and a stream of random requests, phrases and macro calls;
#   - the two Kestrova.so through their exports (kestrova-exports-diff) over
#     the demo's requests, the request fuzzer's corpus and a stream of random
#     requests;
#   - what kestrova-scn says about the demo and the tools' test fixtures
#     (lint, table, manifest, trace in every language).
# Prints the number of inputs compared; exits non-zero on any difference.
#
#   tests/differential/compare-builds.sh <commit> [random requests] [seed]
#   KESTROVA_JOBS=4 tests/differential/compare-builds.sh main 300000
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
rev=${1:?usage: compare-builds.sh <commit> [random requests] [seed]}
count=${2:-100000}
seed=${3:-17}
jobs=${KESTROVA_JOBS:-4}
here=$root/tests/differential
work=$root/build/differential
mkdir -p "$work"

# ------------------------------------------------------------------ builds
commit=$(git rev-parse "$rev^{commit}")
if [ "$(cat "$work/old.commit" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$work/old"
  mkdir -p "$work/old"
  git archive "$commit" | tar -x -C "$work/old"
  echo "$commit" > "$work/old.commit"
fi
build_tree() {  # source dir, build dir
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TESTS=OFF >/dev/null
  cmake --build "$2" -j "$jobs" >/dev/null
}
echo "building $rev ($commit) and this tree"
build_tree "$work/old" "$work/old-build"
build_tree "$root" "$work/new-build"

# A program of the differential check, built against one build's headers
# and libraries.
build_program() {  # source file, tree, build dir, output
  local includes=() dir
  while read -r dir; do includes+=("-I$2/$dir"); done < <(
    cd "$2" && find . -name '*.h' -not -path './build/*' -not -path './tests/*' -not -path './bench/*' \
      -not -path './fuzz/*' -printf '%h\n' | sort -u)
  mapfile -t libs < <(find "$3" -name 'libkestrova_*.a' | sort)
  # The engine's test-only holder is not built without tests: compiled here
  # (an older tree has none, and its own holder serves; see older/).
  mapfile -t sources < <(find "$2/scenario" -name scnEngineTesting.cpp)
  # Builds from before the one phrase scanner read tokens with NextToken.
  local defines=()
  grep -rqs --include='*.h' 'class tTokenScanner' "$2"/scenario || defines+=(-DKESTROVA_TOKENS_BEFORE_SCANNER)
  # Builds from before tLoadResult answered a load with codes and raised.
  grep -rqs --include='*.h' 'struct tLoadResult' "$2"/scenario || defines+=(-DKESTROVA_LOAD_CODES)
  # The fuzzers' inputs (fuzz_inputs.h) are this tree's for both builds: the
  # same fixed scenarios whichever engine replays them.
  # older/ comes last: it stands in for what a tree from before the engine's
  # test-only target lacks.
  g++ -std=c++20 -O2 -pthread "${defines[@]}" "-I$here" "-I$root/fuzz" "${includes[@]}" "-I$here/older" "$1" "${sources[@]}" \
    -Wl,--start-group "${libs[@]}" \
    -Wl,--end-group -o "$4"
}
build_program "$here/transcript.cpp" "$work/old" "$work/old-build" "$work/transcript-old"
build_program "$here/transcript.cpp" "$root" "$work/new-build" "$work/transcript-new"
build_program "$here/exports_diff.cpp" "$root" "$work/new-build" "$work/exports-diff"

differ=0
compared=0
# Runs one transcript with both builds and compares them.
transcripts() {  # name, arguments...
  local name=$1; shift
  "$work/transcript-old" "$@" > "$work/$name.old" 2> "$work/$name.old.err"
  "$work/transcript-new" "$@" > "$work/$name.new" 2> "$work/$name.new.err"
  local inputs
  inputs=$(sed -n 's/^inputs: //p' "$work/$name.new.err")
  if cmp -s "$work/$name.old" "$work/$name.new"; then
    echo "engine, $name: $inputs inputs, the same transcript ($(wc -l < "$work/$name.new") lines)"
  else
    echo "engine, $name: the transcripts DIFFER:"
    diff "$work/$name.old" "$work/$name.new" | head -n 20
    differ=1
  fi
  compared=$((compared + inputs))
}

# ------------------------------------------------------------------ the engine
transcripts corpus corpus "$root/fuzz/corpus" "$root/examples"
transcripts demo demo "$root/examples"
transcripts random random "$root/examples" "$count" "$seed"

# ------------------------------------------------------------------ the exports
set +e
"$work/exports-diff" "$work/old-build/plugin/Kestrova.so" "$work/new-build/plugin/Kestrova.so" \
  "$root/examples/Common Scenario.snr" --demo --requests "$root/fuzz/corpus/request" --random "$count" "$((seed + 1))" \
  > "$work/exports.txt"
rc=$?
set -e
cat "$work/exports.txt"
[ "$rc" -eq 0 ] || differ=1
compared=$((compared + $(sed -n 's/^requests compared through the exports: \([0-9]*\).*/\1/p' "$work/exports.txt")))

# ------------------------------------------------------------------ the author tools
# The tools' folder has moved over time: each build's program is found by name.
scn_old=$(find "$work/old-build" -name kestrova-scn -type f -perm -u+x | head -n 1)
scn_new=$(find "$work/new-build" -name kestrova-scn -type f -perm -u+x | head -n 1)
demo=$root/examples/Common\ Scenario.snr
fixtures=$root/author/testdata
tool_runs=0
tool() {  # arguments...
  local a b
  a=$("$scn_old" "$@" 2>&1; echo "exit $?")
  b=$("$scn_new" "$@" 2>&1; echo "exit $?")
  tool_runs=$((tool_runs + 1))
  if [ "$a" != "$b" ]; then
    echo "kestrova-scn $*: the output DIFFERS"
    diff <(echo "$a") <(echo "$b") | head -n 20
    differ=1
  fi
}
tool lint "$demo" --catalogue "$root/examples/prompts.tsv"
tool lint "$demo" --json
tool lint "$fixtures/broken.snr" --catalogue "$fixtures/broken-prompts.tsv"
tool lint "$fixtures/broken.snr" --json
tool table "$demo"
tool table "$demo" --markdown --catalogue "$root/examples/prompts.tsv"
tool table "$fixtures/broken.snr"
tool manifest "$demo" --catalogue "$root/examples/prompts.tsv"
tool manifest "$fixtures/broken.snr"
for lang in 1 2 3 4 5 6; do
  tool trace "$demo" --lang "$lang" --idents 0- --catalogue "$root/examples/prompts.tsv" \
    --param Name=Ann --param Amount=1234567.89 --param Balance=-21.05 --param BalanceUsd=0.99 \
    --param Stamp=45292.5 --param Date=17.04.2024 --param Time=10:30 --param Seconds=3661 \
    --param Phone=+74951234567 --param Order=2000005
  tool trace "$demo" --lang "$lang" --section Greetings --idents 0 --param DayPart=Night
  tool trace "$fixtures/broken.snr" --lang "$lang" --idents 0-
done
tool trace "$demo" --idents 0-
echo "kestrova-scn: $tool_runs runs compared"

echo "compared: $compared inputs"
if [ "$differ" -ne 0 ]; then
  echo "compare-builds: the builds DIFFER"
  exit 1
fi
echo "compare-builds: the same answers"
