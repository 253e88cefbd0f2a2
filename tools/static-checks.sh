#!/usr/bin/env bash
# Static analysis of src/ and the fake platform (tests/fake): cppcheck
# (tools/cppcheck-suppressions.txt) and clang-tidy (.clang-tidy). The logic and
# the fake are checked with the host build's compile commands, the Win32 layer
# with the win32 build's, as seen by clang for the i686-w64-mingw32 target.
# Needs both builds configured.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/host/compile_commands.json && -f build/win32/compile_commands.json ]] ||
  { echo "static-checks: configure the host and win32 builds first"; exit 1; }

echo "cppcheck:"
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ -I src -I tests \
  --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt --quiet --error-exitcode=1 src tests/fake

echo "clang-tidy (logic and fake):"
run-clang-tidy -p build/host -quiet -j "$(nproc)" '(src/(shell|config|runtime|cmdline|platform)|tests/fake)/' \
  > build/clang-tidy-host.log 2>&1 || { grep -E 'error:|warning:' build/clang-tidy-host.log; exit 1; }
if grep -qE 'error:|warning:' build/clang-tidy-host.log; then grep -E 'error:|warning:' build/clang-tidy-host.log; exit 1; fi

echo "clang-tidy (Win32 layer):"
gcc_dir=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix 2>/dev/null | head -1)
[[ -n "$gcc_dir" ]] || gcc_dir=$(ls -d /usr/lib/gcc/i686-w64-mingw32/* | head -1)
clang-tidy -p build/win32 --quiet --extra-arg=--target=i686-w64-mingw32 \
  --extra-arg=-isystem"$gcc_dir/include/c++" --extra-arg=-isystem"$gcc_dir/include/c++/i686-w64-mingw32" \
  src/platform/win32/*.cpp > build/clang-tidy-win32.log 2>&1 || { cat build/clang-tidy-win32.log; exit 1; }
if grep -qE 'error:|warning:' build/clang-tidy-win32.log; then grep -E 'error:|warning:' build/clang-tidy-win32.log; exit 1; fi
echo "static checks: clean"
