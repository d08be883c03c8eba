#!/usr/bin/env bash
# The review page in a real browser: builds the English prompts of the demo
# with espeak-ng (one left out, so that the page must tell a missing
# recording), writes the page with kestrova-scn review, opens it in headless
# Chromium and checks that it loads without a console message, that every
# play button's recording exists and plays for as long as the page says
# (the page's own check, read from the DOM Chromium dumps), and that the
# check fails for a recording that is gone or cut short. The page and the
# screenshot of its English section stay in the artefact folder.
#
#   review-page_test.sh KESTROVA-SCN SOURCE-DIR ARTEFACT-DIR
set -euo pipefail

scn=$1
source_dir=$2
art=$3

fail() {
  echo "review-page_test: $*" >&2
  exit 1
}

for program in chromium espeak-ng; do
  command -v "$program" >/dev/null 2>&1 || fail "$program is not installed (Debian: apt-get install $program)"
done

rm -rf "$art"
mkdir -p "$art"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The English prompts only: the other languages' prompts are missing, as
# they are for a reviewer who has recorded one language.
awk '/^# English/{keep=1} /^# Russian/{keep=0} keep' "$source_dir/examples/prompts.tsv" >"$work/english.tsv"
bash "$source_dir/examples/speak-prompts.sh" "$work/english.tsv" "$work/prompts" >/dev/null
# "welcome to the voice service" is left out.
rm "$work/prompts/\$15DD.wav"

"$scn" review "$source_dir/examples/Common Scenario.snr" --catalogue "$source_dir/examples/prompts.tsv" \
  --prompts "$work/prompts" --out "$art/page" --values 0,1,2,5,21,101,1000,2000005 \
  --param Name=Ann --param Amount=21.05 --param Balance=-1234.50 --param BalanceUsd=13.70 \
  --param Stamp=45292.5 --param Date=17.04.2024 --param Time=10:30 --param Seconds=3661 \
  --param Phone=+74951234567 --param Order=3 --param Sum=700 --param Count=2
page=$art/page/index.html
[ -s "$page" ] || fail "no page written"

# A static page: nothing fetched from elsewhere.
if grep -Eiq '(src|href)="(https?:)?//|<link|<script [^>]*src=|@import|url\(' "$page"; then
  fail "the page refers to something outside itself"
fi
grep -q 'no recording of \$15DD' "$page" || fail "the page does not tell the missing recording \$15DD"

# Every play button names a recording written beside the page.
mapfile -t sources < <(grep -o 'data-src="[^"]*"' "$page" | sed 's/^data-src="//; s/"$//' | sort -u)
((${#sources[@]} > 1)) || fail "too few play buttons: ${#sources[@]}"
for src in "${sources[@]}"; do
  [ -f "$art/page/$src" ] || fail "a play button names $src, which is not there"
done
written=$(find "$art/page/audio" -name '*.wav' | wc -l)
[ "$written" -eq "${#sources[@]}" ] || fail "$written recordings written, ${#sources[@]} named by buttons"

# Loads a page in headless Chromium: the DOM after its scripts ran, the
# console on the error stream; further options (a screenshot) as given.
open_page() {
  local url=$1 dom=$2 log=$3
  shift 3
  timeout 240 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
    --user-data-dir="$work/profile" --enable-logging=stderr --v=0 --virtual-time-budget=8000 \
    --window-size=1100,1000 "$@" --dump-dom "$url" >"$dom" 2>"$log" ||
    fail "chromium failed on $url: $(tail -n 5 "$log")"
}
# The page's own check of its recordings, once it has finished.
check_result() {
  grep -o '<span id="audio-check"[^>]*data-done="1"[^>]*>[^<]*' "$1" ||
    fail "the page's check of its recordings did not finish"
}

open_page "file://$page" "$work/dom.html" "$work/chromium.log" --screenshot="$art/english.png"
if grep -q ':CONSOLE' "$work/chromium.log"; then
  grep ':CONSOLE' "$work/chromium.log" >&2
  fail "the page wrote to the console"
fi
result=$(check_result "$work/dom.html")
echo "$result"
[[ $result == *"data-total=\"${#sources[@]}\" data-failed=\"0\""* ]] || fail "not every recording plays: $result"
[ "$(head -c 8 "$art/english.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no screenshot"

# The check fails where it should: a recording gone, one cut short.
cp -r "$art/page" "$work/broken"
rm "$work/broken/${sources[0]}"
head -c 1000 "$art/page/${sources[1]}" >"$work/broken/${sources[1]}"
open_page "file://$work/broken/index.html" "$work/broken.html" "$work/broken.log"
result=$(check_result "$work/broken.html")
[[ $result == *"data-failed=\"2\""* && $result == *"${sources[0]}"* && $result == *"${sources[1]}"* ]] ||
  fail "the broken page's check did not name the two recordings: $result"

echo "review-page_test: all ${#sources[@]} recordings of the page play; screenshot $art/english.png"
