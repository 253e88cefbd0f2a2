#!/usr/bin/env bash
# Prepares this Debian 12 machine to run 32-bit Windows programs under wine in
# a 64-bit prefix (WOW64), for the end-to-end tests of the i686 product
# (tests/e2e/run_e2e.py --wine32):
#
#   1. the i386 architecture and wine32:i386 beside wine64 (which stays as it
#      is; the 64-bit tests go on using /usr/lib/wine/wine64);
#   2. i386 programs that run: natively when the kernel runs them itself;
#      otherwise handed to qemu-i386-static (qemu-user-static) through
#      binfmt_misc, with a handler "qvn-i386" registered with the F flag.
#      Under the emulator wine needs QEMU_RESERVED_VA=0xf7000000 to map its
#      shared user data; the tests set it.
#
# Idempotent: changes only what is missing. Needs root (or sudo). Ends
# non-zero with the reason when the machine cannot do it.
#
# QVN_WINE32_VIA=native|qemu|auto (default auto) forces one way: qemu uses the
# emulator even where the kernel runs i386 programs itself (to try that path),
# native fails instead of falling back to the emulator.
set -euo pipefail

say() { echo "setup-wine32: $*"; }
fail() { echo "setup-wine32: FAILED: $*" >&2; exit 1; }

via=${QVN_WINE32_VIA:-auto}
[[ $via == auto || $via == native || $via == qemu ]] || fail "QVN_WINE32_VIA is auto, native or qemu, not '$via'"

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || fail "needs root or sudo (installs packages, registers a binfmt_misc handler)"
  sudo="sudo"
fi

loader=/usr/lib/wine/wine        # wine's 32-bit loader (package wine32:i386)
loader64=/usr/lib/wine/wine64
qemu=/usr/bin/qemu-i386-static
binfmt=/proc/sys/fs/binfmt_misc
handler=$binfmt/qvn-i386
# i386 ELF executables and shared objects (e_type 2 or 3, e_machine 3), as
# qemu's own binfmt configuration names them.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]; }
put() { printf '%s' "$2" | $sudo tee "$1" >/dev/null; }
source "$(dirname "$0")/apt-wait.sh"
apt_updated=0
apt_install() {
  if ((apt_updated == 0)); then
    apt_get update -qq || fail "apt-get update failed"
    apt_updated=1
  fi
  apt_get install -y -qq "$@" || fail "cannot install $*"
}
# Whether an i386 program runs: wine's 32-bit loader reports its version.
runs_i386() { QEMU_RESERVED_VA=0xf7000000 timeout 120 "$loader" --version >/dev/null 2>&1; }

# 1. wine32:i386 beside wine64.
installed wine64 || fail "wine64 is not installed (scripts/install-deps.sh installs it)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture"
  $sudo dpkg --add-architecture i386 || fail "dpkg --add-architecture i386 failed"
  apt_updated=0
fi
if ! installed wine32:i386; then
  say "installing wine32:i386 (a few minutes the first time)"
  apt_install wine32:i386
fi
installed wine64 || fail "installing wine32:i386 removed wine64"
[[ -x $loader ]] || fail "wine32:i386 is installed but $loader is missing"
version64=$(timeout 60 "$loader64" --version 2>/dev/null) || fail "$loader64 no longer runs"

# 2. i386 programs that run. Our handler, if an earlier run registered it, is
# switched off while the kernel itself is asked.
[[ -e $handler ]] && put "$handler" 0
if [[ $via != qemu ]] && runs_i386; then
  [[ -e $handler ]] && put "$handler" -1
  how="natively (the kernel runs i386 programs)"
else
  [[ $via == native ]] && fail "this kernel cannot execute i386 programs ($loader --version fails) and QVN_WINE32_VIA=native"
  if [[ ! -x $qemu ]]; then
    say "i386 programs do not run here: installing qemu-user-static to emulate them"
    apt_install qemu-user-static
    [[ -x $qemu ]] || fail "qemu-user-static is installed but $qemu is missing"
  fi
  if ! mountpoint -q "$binfmt"; then
    $sudo mount -t binfmt_misc binfmt_misc "$binfmt" \
      || fail "cannot mount binfmt_misc on $binfmt, so i386 programs cannot be handed to $qemu (a container without that right?)"
  fi
  [[ -w $binfmt/register || -n $sudo ]] || fail "$binfmt/register is not writable"
  # Registered afresh, so that it names the emulator as installed now.
  [[ -e $handler ]] && put "$handler" -1
  put "$binfmt/register" ":qvn-i386:M::$magic:$mask:$qemu:F" \
    || fail "binfmt_misc refused the i386 handler"
  runs_i386 || fail "i386 programs do not run even through $qemu (handler $handler: $(tr '\n' ' ' < "$handler"))"
  how="through $qemu (binfmt_misc handler $handler; wine needs QEMU_RESERVED_VA=0xf7000000)"
fi

# The 64-bit loader still works beside the 32-bit one.
[[ $(timeout 60 "$loader64" --version 2>/dev/null) == "$version64" ]] || fail "$loader64 no longer runs"
say "ready: $(timeout 120 "$loader" --version 2>/dev/null) i386 beside $version64 x86-64; i386 programs run $how"
