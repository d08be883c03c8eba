#!/usr/bin/env bash
# Synthesizes the prompt set of a catalogue with espeak-ng, so that a
# composed message can be heard without a voice studio: one WAV file per
# prompt identifier, named as the identifier ($1001.wav), all in the same
# format (espeak-ng's 22050 Hz mono 16-bit PCM), which is what
# `kestrova-scn wav` joins.
#
#   examples/speak-prompts.sh [CATALOGUE] [OUTDIR]    (--help says more)
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: speak-prompts.sh [CATALOGUE] [OUTDIR]
Synthesizes every prompt of a prompt catalogue with espeak-ng: one WAV file
per prompt identifier, OUTDIR/$XXXX.wav, all 22050 Hz mono 16-bit PCM, which
kestrova-scn wav and kestrova-scn trace --wav join into whole messages.

  CATALOGUE   "$XXXX<TAB>words" lines, UTF-8, "#" comments (default:
              prompts.tsv beside this script)
  OUTDIR      where the WAV files go, made when missing (default: ./prompts)
  -h, --help  this text

A comment that is a heading, "# German (VoiceLanguage=3)", chooses the voice
of the lines after it: English en, Russian ru, German de, French fr,
Spanish es, Polish pl, Hindi hi, Japanese ja, Chinese cmn, Portuguese
pt-br, Italian it. Before such a heading, or after one of another
language ("# No language"), words with Cyrillic letters are spoken with
"ru" and the rest with "en". Needs espeak-ng (Debian: apt-get install
espeak-ng).

Exit code: 0 when every prompt was written, 2 for usage errors, a missing
catalogue or a missing espeak-ng, espeak-ng's own code when it fails.
USAGE
}

usage_error() {
  printf 'speak-prompts: %s\nTry '"'"'speak-prompts.sh --help'"'"'.\n' "$1" >&2
  exit 2
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
operands=()
only_operands=0
for arg in "$@"; do
  if [ "$only_operands" -eq 0 ]; then
    case $arg in
      -h | --help) usage; exit 0 ;;
      --) only_operands=1; continue ;;
      -?*) usage_error "unknown option $arg" ;;
    esac
  fi
  operands+=("$arg")
done
if ((${#operands[@]} > 2)); then usage_error "too many arguments"; fi
catalogue=${operands[0]:-$here/prompts.tsv}
outdir=${operands[1]:-prompts}

if [ ! -r "$catalogue" ] || [ -d "$catalogue" ]; then
  echo "speak-prompts: cannot read the catalogue $catalogue" >&2
  exit 2
fi
if ! command -v espeak-ng >/dev/null 2>&1; then
  echo "speak-prompts: espeak-ng is not installed (Debian: sudo apt-get install espeak-ng)" >&2
  exit 2
fi
mkdir -p "$outdir"

# The voice of a language named in a catalogue comment; empty for others.
voice_of() {
  case $1 in
    Arabic) echo ar ;;
    English) echo en ;;
    Russian) echo ru ;;
    German) echo de ;;
    French) echo fr ;;
    Spanish) echo es ;;
    Polish) echo pl ;;
    Hindi) echo hi ;;
    Japanese) echo ja ;;
    Chinese) echo cmn ;;
    Portuguese) echo pt-br ;;
    Italian) echo it ;;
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
