#!/usr/bin/env bash
# Runs what README.md shows, as written, against the built trees
# (build/ship for the shipped programs, build/linux for the example host):
#  - every command of its `sh` blocks that runs a built program on the
#    repository's files, what it writes (under /tmp, or import-icu's --out
#    and --tsv) going to a scratch folder; commands that build, install,
#    package, fuzz or benchmark, need Wine, need the prompts that
#    examples/speak-prompts.sh takes minutes to synthesize (--wav) or name a
#    file of the reader's own (my.snr) are left to the other checks of the
#    test command;
#  - and where a command block is followed at once by a block of what it
#    prints, the printout: line for line, a line "..." standing for any
#    number of lines;
#  - every example call of the table "What the value macros speak"
#    (`CALL`: "words", `CALL`: nothing, `CALL` says nothing), spoken by
#    build/ship's kestrova-scn trace in the demo's English and compared
#    word for word; every row must show at least one;
#  - the demo's words that "Writing a language" quotes (Portuguese *mil e
#    um*, Hindi lakhs, Chinese, Italian elision ...), spoken in their
#    language and compared without blanks;
#  - what it says import-icu writes, and trace's refusal of --idents 3-.
# Prints one line per check passed; ends non-zero at the first failure.
#
#   scripts/check-readme.sh       (after the linux and ship builds)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
fail() {
  echo "check-readme: $*" >&2
  exit 1
}

# The README's blocks, in order: kind (sh or out) and text, NUL-separated.
blocks=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$blocks" "$scratch"' EXIT
# A printout block that follows a command block with nothing but blank
# lines between them is named .out, any other plain block .text.
awk -v dir="$blocks" '
  /^```/ {
    if (inside) { inside = 0; close(file); adjacent = 1; next }
    inside = 1; n++
    kind = ($0 == "```sh") ? "sh" : ($0 == "```" ? (adjacent && last == "sh" ? "out" : "text") : "other")
    last = kind
    file = sprintf("%s/%03d.%s", dir, n, kind)
    printf "" > file
    next
  }
  inside { print > file; next }
  /[^[:space:]]/ { adjacent = 0 }
' README.md

# Whether a command line is one this check runs.
runnable() {
  case "$1" in
    build/ship/*|build/linux/*) ;;
    *) return 1 ;;
  esac
  case "$1" in
    *my.snr*|*--wav*|*kestrova_bench*|*/fuzz/*) return 1 ;;
  esac
}

# Compares a printout with the README's block: "..." stands for any lines.
matches() {  # expected file, actual file
  python3 - "$1" "$2" <<'PY'
import sys
want = [l.rstrip() for l in open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()]
got = [l.rstrip() for l in open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()]
# reach[j]: the printout's first j lines match the README's lines so far.
reach = [True] + [False] * len(got)
for line in want:
    if line.strip() == "...":
        for j in range(1, len(got) + 1):
            reach[j] = reach[j] or reach[j - 1]
    else:
        reach = [False] + [reach[j] and got[j] == line for j in range(len(got))]
sys.exit(0 if reach[len(got)] else 1)
PY
}

ran=0
compared=0
files=("$blocks"/*)
for ((b = 0; b < ${#files[@]}; b++)); do
  file=${files[$b]}
  [[ $file == *.sh ]] || continue
  next=""
  if ((b + 1 < ${#files[@]})) && [[ ${files[$((b + 1))]} == *.out ]]; then next=${files[$((b + 1))]}; fi
  pending=""
  while IFS= read -r line; do
    # A line ending in a backslash goes on in the next.
    if [[ $line == *\\ ]]; then
      pending+="${line%\\} "
      continue
    fi
    line="$pending$line"
    pending=""
    # The build step of a command line is the Try it check's.
    command=${line##*&& }
    runnable "$command" || continue
    # What it writes lands in the scratch folder.
    command=$(sed -E -e "s# --(out|tsv) ([^/ ][^ ]*)# --\1 /tmp/\2#g" -e "s#/tmp/#$scratch/#g" <<<"$command")
    out=$(mktemp)
    if ! bash -c "$command" >"$out" 2>"$out.err"; then
      cat "$out.err" >&2
      fail "README.md: '$command' failed"
    fi
    ran=$((ran + 1))
    if [ -n "$next" ]; then
      if ! matches "$next" "$out"; then
        diff "$next" "$out" >&2 || true
        fail "README.md: '$command' does not print what README.md shows"
      fi
      compared=$((compared + 1))
    fi
    rm -f "$out" "$out.err"
  done <"$file"
done
# What the README says of the files import-icu wrote, and of trace's
# reading of an open end.
if [ -f "$scratch/italian.tsv" ]; then
  [ "$(head -n 1 "$scratch/italian.tsv")" = "# Italian (VoiceLanguage=11)" ] ||
    fail "README.md: italian.tsv does not start with its heading # Italian (VoiceLanguage=11)"
  grep -qx $'\\$B0001\tzero' "$scratch/italian.tsv" || fail "README.md: italian.tsv has no line \$B0001<TAB>zero"
  grep -qx '\[Languages\]' "$scratch/italian.snr" && grep -qx '\[Numbers(Amount).Italian\]' "$scratch/italian.snr" &&
    grep -q '^Rules=' "$scratch/italian.snr" || fail "README.md: italian.snr lacks [Languages], [Numbers(Amount).Italian] or Rules="
else
  fail "README.md: the import-icu example did not run"
fi
if build/ship/author/kestrova-scn trace "examples/Common Scenario.snr" --idents 3- >/dev/null 2>"$scratch/trace.err" ||
  ! grep -q 'Bad Ident list!' "$scratch/trace.err"; then
  fail "README.md: kestrova-scn trace --idents 3- does not give \"Bad Ident list!\""
fi

# The value macros' table and the quoted words of the prose: every example,
# spoken in one trace run per language.
examples=$(python3 - README.md build/ship/author/kestrova-scn "examples/Common Scenario.snr" examples/prompts.tsv <<'PY'
import os, re, subprocess, sys, tempfile
readme, scn, demo, catalogue = sys.argv[1:5]
text = open(readme, encoding="utf-8").read()
start = text.index("### What the value macros speak")
table = [l for l in text[start:text.index("\n#", start + 1)].splitlines() if l.startswith("| `")]
if not table:
    sys.exit("check-readme: README.md: the value macros' table is not found")
# The argument that carries the value, per macro.
value_arg = {"NUMBER": 1, "CURRENCY": 2, "DATE": 2, "DURATION": 0, "PHONE": 0}
examples = []
for row in table:
    found = 0
    for cell in row.split(" | ")[1:]:  # the first cell names the arguments
        for m in re.finditer(r"`([A-Z]+)\(([^`()]*)\)`", cell):
            rest = cell[m.end():]
            said = re.match(r': "([^"]*)"', rest)
            if said:
                words = said.group(1)
            elif re.match(r"(: nothing| says nothing)", rest):
                words = ""
            else:
                sys.exit(f"check-readme: README.md: {m.group(0)} shows no words to check")
            if m.group(1) not in value_arg:
                sys.exit(f"check-readme: README.md: {m.group(0)} is no value macro")
            examples.append((m.group(1), m.group(2).split(","), words, 1))
            found += 1
    if not found:
        sys.exit(f"check-readme: README.md: the row {row[:40]}... shows no example")
# Examples in the prose of "Writing a language": the language, the call, and
# the words as the README writes them (compared without blanks, as prompts
# are recordings said one after the other: Italian "vent" "un" is *ventun*).
prose = [
    (3, "NUMBER(AMOUNT,1)", '"eins"'),
    (10, "NUMBER(AMOUNT,1001)", "*mil e um*"),
    (10, "DURATION(7200000)", "*duas mil horas*"),
    (7, "NUMBER(AMOUNT,1100000)", "ग्यारह लाख"),
    (9, "NUMBER(AMOUNT,1010)", "一千〇一十"),
    (9, "NUMBER(AMOUNT,1100)", "一千一百"),
    (9, "CURRENCY(AMOUNT,CNY,2)", "两元"),
    (9, "DURATION(7200)", "两小时"),
    (11, "CURRENCY(AMOUNT,EUR,1)", "*un euro*"),
    (11, "CURRENCY(AMOUNT,EUR,21)", "*ventun euro*"),
    (11, "NUMBER(AMOUNT,1)", "*uno*"),
    (11, "NUMBER(AMOUNT,21)", "*ventuno*"),
]
for language, call, shown in prose:
    if shown not in text:
        sys.exit(f"check-readme: README.md no longer says {shown}: update the prose examples of this check")
    m = re.fullmatch(r"([A-Z]+)\((.*)\)", call)
    examples.append((m.group(1), m.group(2).split(","), shown.strip('*"'), language))


def speak(language, batch):
    """The words of each call in the language, through one trace run."""
    lines = []
    command = [scn, "trace", "", "--lang", str(language), "--section", "ReadmeExamples",
               "--idents", f"0-{len(batch) - 1}", "--catalogue", catalogue]
    for i, (name, args) in enumerate(batch):
        # The value arrives as a request's parameter: a number written in a
        # phrase is a prompt number.
        command += ["--param", f"V{i}={args[value_arg[name]]}"]
        call = list(args)
        call[value_arg[name]] = f"%V{i}"
        lines.append(f"{i}={name}({','.join(call)})")
    with tempfile.TemporaryDirectory() as folder:
        command[2] = os.path.join(folder, "readme.snr")
        with open(demo, "rb") as source, open(command[2], "wb") as copy:
            copy.write(source.read() + f"\n[ReadmeExamples.{language}]\n".encode() + "\n".join(lines).encode() + b"\n")
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    spoken, ident = {}, None
    for line in out.splitlines():
        m = re.match(r"(\d+): ", line)
        if m:
            ident = int(m.group(1))
            spoken[ident] = []
        elif line.startswith("  ") and ident is not None:
            spoken[ident].append(line.split("\t")[1])
    if len(spoken) != len(batch):
        sys.exit(f"check-readme: trace composed {len(spoken)} of {len(batch)} lines")
    return [" ".join(spoken[i]) for i in range(len(batch))]


for language in sorted({e[3] for e in examples}):
    batch = [e for e in examples if e[3] == language]
    for (name, args, words, _), got in zip(batch, speak(language, [(e[0], e[1]) for e in batch])):
        same = got == words if language == 1 else got.replace(" ", "") == words.replace(" ", "")
        if not same:
            said = f'"{got}"' if got else "nothing"
            shown = f'"{words}"' if words else "nothing"
            sys.exit(f"check-readme: README.md: {name}({','.join(args)}) in language {language} says {said}; "
                     f"README.md shows {shown}")
print(len(examples))
PY
) || exit 1

[ "$ran" -gt 0 ] || fail "README.md has no command to run"
[ "$compared" -gt 0 ] || fail "README.md shows no printout to compare"
echo "readme: commands of README.md run as written: $ran; printouts compared with README.md: $compared; examples of value macros spoken and compared: $examples"
