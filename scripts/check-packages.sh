#!/usr/bin/env bash
# Builds the packages of the built presets and checks what they hold:
#  - Linux (ship preset): the .tar.gz and the .deb hold exactly the listed
#    files; the .deb is installed with dpkg into a scratch root, and the
#    kestrova-host it installed answers the README's request through the
#    library it installed; `cmake --install --strip` lays out the same files;
#  - Windows (win64 and win32 presets): each ZIP holds exactly the listed
#    files in one folder, its DLL exports the four entry points, and its
#    kestrova-host.exe answers under Wine from the unpacked folder;
#  - everywhere: the shipped binaries are stripped and carry a debug link,
#    and the debug package holds each binary's debug information.
# Prints one line per check passed; ends non-zero at the first failure.
#
#   scripts/check-packages.sh      (after the ship, win64 and win32 builds;
#                                   WINEPREFIX and KESTROVA_WINE32_PREFIX name
#                                   the Wine prefixes, as test-all.sh sets them)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
version=$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expected_answer='VoiceResult=$15DC,$15ED,$15DD,$15DE,$1014,$1001,$14B1,$1005,$14B3'

fail() {
  echo "check-packages: $*" >&2
  exit 1
}

# Makes the packages of one build folder; prints where they are.
pack() {
  local dir=$1
  rm -rf "$dir/packages"
  (cd "$dir" && cpack >"$scratch/cpack-$(basename "$dir").log" 2>&1) ||
    { tail -n 30 "$scratch/cpack-$(basename "$dir").log" >&2; fail "cpack failed in $dir"; }
  echo "$dir/packages"
}

same_list() {  # what, expected, actual
  if [ "$2" != "$3" ]; then
    diff <(echo "$2") <(echo "$3") >&2 || true
    fail "$1 does not hold the expected files"
  fi
}

# A shipped binary has no debug information left and names its debug file.
stripped() {  # objdump, file
  local sections
  sections=$("$1" -h "$2")
  ! grep -q '\.debug_info' <<<"$sections" || fail "$2 is not stripped"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$2 carries no debug link"
}

# ------------------------------------------------------------------ Linux
linux_files='usr/bin/kestrova-host
usr/bin/kestrova-scn
usr/include/Kestrova.h
usr/lib/kestrova/Common Scenario.snr
usr/lib/kestrova/Kestrova.so
usr/lib/kestrova/kestrova-host
usr/lib/kestrova/kestrova-scn
usr/lib/kestrova/prompts.tsv
usr/share/doc/kestrova/README.md'
linux_debug='usr/lib/kestrova/.debug/Kestrova.so.debug
usr/lib/kestrova/.debug/kestrova-host.debug
usr/lib/kestrova/.debug/kestrova-scn.debug'
arch=$(dpkg --print-architecture)
packages=$(pack build/ship)
tgz=$packages/kestrova-$version-linux-$(uname -m).tar.gz
deb=$packages/kestrova_${version}_$arch.deb
dbg=$packages/kestrova-dbg_${version}_$arch.deb
for f in "$tgz" "$deb" "$dbg" "$packages/kestrova-$version-linux-$(uname -m)-debug.tar.gz"; do
  [ -f "$f" ] || fail "no package $f"
done
same_list "$tgz" "$linux_files" "$(tar tzf "$tgz" | grep -v '/$' | sort)"
same_list "$deb" "$linux_files" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^[^.]*\.\//, ""); sub(/ -> .*/, ""); print}' | sort)"
same_list "$dbg" "$linux_debug" "$(dpkg-deb -c "$dbg" | awk '$1 !~ /^d/ {sub(/^[^.]*\.\//, ""); print}' | sort)"
echo "packages: the Linux .tar.gz and .deb hold the library, both programs, the demo, the catalogue, the header and the README"

# The .deb installed by dpkg into a scratch root: the programs run through
# their links in usr/bin and find the library and the demo in lib/kestrova.
root_dir=$scratch/root
mkdir -p "$root_dir/var/lib/dpkg/info" "$root_dir/var/lib/dpkg/updates"
touch "$root_dir/var/lib/dpkg/status"
dpkg --root="$root_dir" --force-depends --force-script-chrootless -i "$deb" "$dbg" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the packages into a scratch root"; }
same_list "dpkg -L kestrova" "$linux_files" \
  "$(dpkg --root="$root_dir" -L kestrova | sed 's|^/||' | while read -r p; do [ -d "$root_dir/$p" ] && [ ! -L "$root_dir/$p" ] || echo "$p"; done | sort)"
answer=$("$root_dir/usr/bin/kestrova-host" --lang 1 --idents 0-1 --param Name=Ann --param Amount=21.05) ||
  fail "the installed kestrova-host was not served: $answer"
grep -qxF "$expected_answer" <<<"$answer" || fail "the installed kestrova-host answered otherwise: $answer"
"$root_dir/usr/bin/kestrova-scn" lint "$root_dir/usr/lib/kestrova/Common Scenario.snr" >/dev/null ||
  fail "the installed kestrova-scn does not find the installed demo clean"
for f in usr/lib/kestrova/Kestrova.so usr/lib/kestrova/kestrova-host usr/lib/kestrova/kestrova-scn; do
  stripped objdump "$root_dir/$f"
  objdump -h "$root_dir/usr/lib/kestrova/.debug/$(basename "$f").debug" | grep -q '\.debug_info' ||
    fail "the debug package holds no debug information for $f"
done
echo "packages: the .deb installs into a scratch root, its host answers the README's request, its binaries are stripped with their debug information in kestrova-dbg"

install_dir=$scratch/install
cmake --install build/ship --strip --prefix "$install_dir/usr" --component runtime >/dev/null
same_list "cmake --install" "$linux_files" "$(cd "$install_dir" && find . ! -type d | sed 's|^\./||' | sort)"
stripped objdump "$install_dir/usr/lib/kestrova/Kestrova.so"
echo "packages: cmake --install --strip lays out the same files"

# ------------------------------------------------------------------ Windows
windows_files='Common Scenario.snr
Kestrova.dll
Kestrova.h
README.md
kestrova-host.exe
kestrova-scn.exe
prompts.tsv'
for preset in win64 win32; do
  case $preset in
    win64) triple=x86_64-w64-mingw32; system=windows-x86_64 ;;
    win32) triple=i686-w64-mingw32; system=windows-i686 ;;
  esac
  packages=$(pack "build/$preset")
  name=kestrova-$version-$system
  zip=$packages/$name.zip
  [ -f "$zip" ] && [ -f "$packages/$name-debug.zip" ] || fail "no ZIP packages in $packages"
  unpacked=$scratch/$preset
  python3 -m zipfile -e "$zip" "$unpacked"
  same_list "$zip" "$windows_files" "$(cd "$unpacked/$name" && find . ! -type d | sed 's|^\./||' | sort)"
  exports=$("$triple-objdump" -p "$unpacked/$name/Kestrova.dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\t\[/{print $NF} t && /^$/{t=0}' | sort | tr '\n' ' ')
  [ "$exports" = "Command_Plugin Finalize_Plugin GetName_Plugin Init_Plugin " ] ||
    fail "the DLL in $zip exports: $exports"
  for f in Kestrova.dll kestrova-host.exe kestrova-scn.exe; do stripped "$triple-objdump" "$unpacked/$name/$f"; done
  if [ "$preset" = win64 ]; then
    answer=$(WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix} /usr/lib/wine/wine64 "$unpacked/$name/kestrova-host.exe" \
      --lang 1 --idents 0-1 --param Name=Ann --param Amount=21.05 2>/dev/null | tr -d '\r') || true
  else
    answer=$(WINEPREFIX=${KESTROVA_WINE32_PREFIX:-$root/build/wineprefix32} "$root/build/wine32/bin/wine32" \
      "$unpacked/$name/kestrova-host.exe" --lang 1 --idents 0-1 --param Name=Ann --param Amount=21.05 2>/dev/null |
      tr -d '\r') || true
  fi
  grep -qxF "$expected_answer" <<<"$answer" || fail "the kestrova-host.exe of $zip answered otherwise: $answer"
  echo "packages: $name.zip holds the stripped DLL, both programs, the demo, the catalogue, the header and the README, and its host answers under Wine"
done
