#!/usr/bin/env bash
# The C and C++ files laid out as .clang-format says. With no argument every
# tracked file is checked (a second or two); with a commit, the files changed
# since it. Prints each file that differs with the lines clang-format would
# change, and ends non-zero when one does.
#
#   scripts/check-format.sh [base-commit]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ $# -gt 0 ]; then
  if ! git rev-parse -q --verify "$1^{commit}" >/dev/null; then
    echo "check-format: $1 is no commit" >&2
    exit 2
  fi
  mapfile -t files < <(git diff --name-only --diff-filter=d "$1" -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
fi
# The files are checked as many at once as there are cores; each one that
# differs is then shown with its changes.
unformatted=()
((${#files[@]})) && mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -r -P "$(nproc)" -I{} sh -c 'clang-format --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} |
  sort)
for f in "${unformatted[@]}"; do
  echo "check-format: $f is not laid out as .clang-format says (clang-format -i '$f' fixes it):"
  clang-format "$f" | diff -u "$f" - | head -n 20 || true
done
echo "check-format: ${#files[@]} files checked, ${#unformatted[@]} not laid out as .clang-format says"
[ "${#unformatted[@]}" -eq 0 ]
