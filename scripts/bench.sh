#!/usr/bin/env bash
# Benchmark: the launcher's start under wine64 against the floors of any
# launcher, its memory while waiting, quorvane-pack against cp, and the sizes
# of what the build writes. Builds what it needs first. Prints tables and a
# one-line summary; exits non-zero only when something could not run (never
# because of a time). Options go to tests/bench/bench.py (--runs, --only).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [[ ! -x /usr/bin/time ]]; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq time >/dev/null
fi

# build <preset> <target or "all"> [configure options]
build() {
  local preset=$1 target=$2
  shift 2
  echo "bench: building $preset ($target)" >&2
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j2 --target "$target" >/dev/null
}
build win64 all
build win32 all
# Only the tool: its unit tests take long and are not needed here.
build pack quorvane-pack -DQVN_PACK_LAUNCHER="$PWD/build/win32/quorvane-bare.exe"
build pack-win64 quorvane-pack -DQVN_PACK_LAUNCHER="$PWD/build/win32/quorvane-bare.exe"

exec python3 tests/bench/bench.py "$@"
