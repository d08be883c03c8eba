#!/usr/bin/env bash
# Synthesizes the prompt set of a catalogue with espeak-ng, so that a
# composed message can be heard without a voice studio: one WAV file per
# prompt identifier, named as the identifier ($1001.wav), all in the same
# format (espeak-ng's 22050 Hz mono 16-bit PCM), which is what
# `kestrova-scn wav` joins.
#
#   examples/speak-prompts.sh [CATALOGUE] [OUTDIR]
#
# CATALOGUE defaults to prompts.tsv beside this script, OUTDIR to ./prompts.
# Lines are "$XXXX<TAB>words" (UTF-8); "#" starts a comment. A comment that
# is a heading, "# German (VoiceLanguage=3)", chooses the espeak-ng voice of
# the lines after it: English en, Russian ru, German de, French fr, Spanish
# es, Polish pl. Before such a heading, or after one of another language
# ("# No language"), words with Cyrillic letters are spoken with "ru" and
# the rest with "en". Needs the Debian package espeak-ng.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
catalogue=${1:-$here/prompts.tsv}
outdir=${2:-prompts}

if ! command -v espeak-ng >/dev/null 2>&1; then
  echo "speak-prompts: espeak-ng is not installed (Debian: sudo apt-get install espeak-ng)" >&2
  exit 2
fi
if [ ! -r "$catalogue" ]; then
  echo "speak-prompts: cannot read the catalogue $catalogue" >&2
  exit 2
fi
mkdir -p "$outdir"

# The voice of a language named in a catalogue comment; empty for others.
voice_of() {
  case $1 in
    English) echo en ;;
    Russian) echo ru ;;
    German) echo de ;;
    French) echo fr ;;
    Spanish) echo es ;;
    Polish) echo pl ;;
    *) echo '' ;;
  esac
}

count=0
language_voice=
while IFS=$'\t' read -r ident words || [ -n "$ident" ]; do
  ident=${ident%$'\r'}
  words=${words%$'\r'}
  case $ident in
    '#'*)
      # A heading, "# German (VoiceLanguage=3)" or "# No language", starts
      # the lines of a language.
      if [[ $ident =~ ^#\ *([A-Za-z][A-Za-z\ ]*[A-Za-z])\ *(\(.*\))?$ ]]; then
        language_voice=$(voice_of "${BASH_REMATCH[1]}")
      fi
      continue ;;
    '') continue ;;
    '$'*) ;;
    *) echo "speak-prompts: skipping a line that is no prompt: $ident" >&2; continue ;;
  esac
  voice=$language_voice
  if [ -z "$voice" ]; then
    voice=en
    # Cyrillic letters are two-byte UTF-8 sequences starting with 0xD0 or 0xD1.
    if LC_ALL=C grep -q $'[\xD0\xD1]' <<<"$words"; then voice=ru; fi
  fi
  espeak-ng -v "$voice" -w "$outdir/$ident.wav" -- "$words"
  count=$((count + 1))
done <"$catalogue"

echo "speak-prompts: $count prompts in $outdir"
