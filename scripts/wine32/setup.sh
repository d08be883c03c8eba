#!/usr/bin/env bash
# setup.sh DIR: makes DIR/bin/wine32 run 32-bit (i686) Windows programs on an
# x86-64 Debian 12 machine, also on one whose kernel refuses to execute i386
# code. 64-bit Wine runs natively; every 32-bit Wine process runs inside
# qemu-i386 (user-mode emulation), with a preload shim that mends three
# incompatibilities of qemu 7.2 and Wine 8.0 (README.md beside this file).
#
# Installs, only when missing: the i386 architecture, qemu-user, gcc-multilib,
# wine64 and wine32:i386 (apt-get; one to four minutes the first time,
# depending on the mirror). Then lays out DIR (under a second). Exit 0 when
# the runner is ready; otherwise one line on standard error says why, and
# the exit code is 1.
#
#   scripts/wine32/setup.sh build/wine32
#   WINEPREFIX=/abs/prefix build/wine32/bin/wine32 program.exe ARGS...
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${1:?usage: setup.sh DIR}

# What the commands below print goes here; a failure names the file.
log=$(mktemp "${TMPDIR:-/tmp}/kestrova-wine32-setup.XXXXXX") || { echo "wine32: cannot create a log file" >&2; exit 1; }
exec 3>&2 2>>"$log"

fail() {
  echo "wine32: the 32-bit Windows runner cannot be installed: $* (details: $log)" >&3
  exit 1
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

packages=(qemu-user gcc-multilib wine64 wine32:i386)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "wine32: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386 || fail "dpkg --add-architecture i386 failed"
  fi
  # wine32:i386 must match the installed wine64 exactly (both ship libwine);
  # installing them together lets apt pick one version for both.
  if ! { "${sudo_cmd[@]}" apt-get update -q &&
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
           "${packages[@]}"; } >>"$log" 2>&1; then
    fail "apt-get could not install ${missing[*]}"
  fi
fi

# What the layout below takes from the packages.
for f in /usr/lib/wine/wine /usr/lib/wine/wine64 /usr/lib/wine/wineserver64; do
  [ -x "$f" ] || fail "$f is missing after the install"
done
command -v qemu-i386 >/dev/null || fail "qemu-i386 is missing after the install"
[ -d /usr/lib/i386-linux-gnu/wine/i386-windows ] || fail "the 32-bit Wine libraries are missing (wine32:i386)"

# A private copy of the two loaders. Wine takes its bin dir from
# /proc/self/exe, and for a 32-bit process it executes
# "<bin dir>/wine-preloader <bin dir>/wine ARGS"; Debian ships no
# wine-preloader, so ours is the hook that puts qemu-i386 in between.
mkdir -p "$dir/bin" "$dir/lib/wine" "$dir/share" || fail "cannot create $dir"
cp -f /usr/lib/wine/wine /usr/lib/wine/wine64 "$dir/lib/wine/" || fail "cannot copy the Wine loaders into $dir"
ln -sfn /usr/lib/wine/wineserver64 "$dir/lib/wine/wineserver"
# The loaders find their libraries and data relative to their own directory.
ln -sfn /usr/lib/x86_64-linux-gnu "$dir/lib/x86_64-linux-gnu"
ln -sfn /usr/lib/i386-linux-gnu "$dir/lib/i386-linux-gnu"
ln -sfn /usr/share/wine "$dir/share/wine"
gcc -m32 -O2 -Wall -Wextra -shared -fPIC -o "$dir/lib/wine/qemu-wine32-fix.so" "$here/qemu-wine32-fix.c" -ldl -pthread ||
  fail "gcc -m32 cannot build the preload shim (gcc-multilib)"

cat > "$dir/lib/wine/wine-preloader" <<'PRE'
#!/bin/sh
# Wine runs this as "wine-preloader <bin dir>/wine ARGS" for every 32-bit process.
here=$(dirname "$0")
exec qemu-i386 -L / -E LD_PRELOAD="$here/qemu-wine32-fix.so" "$@"
PRE
chmod +x "$dir/lib/wine/wine-preloader"

cat > "$dir/bin/wine32" <<'RUN'
#!/bin/sh
# wine32 PROGRAM.exe ARGS...: runs a Windows program, i686 or x86_64.
root=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:?set WINEPREFIX (an absolute path)}"
: "${WINEDEBUG:=-all}"
# A crash ends the run instead of waiting in the debugger.
: "${WINEDLLOVERRIDES:=winedbg.exe=d}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec "$root/lib/wine/wine64" "$@"
RUN
chmod +x "$dir/bin/wine32"
rm -f "$log"
echo "wine32: ready ($dir/bin/wine32)"
