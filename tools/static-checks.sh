#!/usr/bin/env bash
# The layout of every C and C++ file the project keeps (.clang-format), and
# static analysis of src/, the fake platform (tests/fake) and quorvane-pack
# (tools/pack/src): cppcheck (tools/cppcheck-suppressions.txt) and clang-tidy
# (.clang-tidy). The logic and the fake are checked with the host build's
# compile commands, the Win32 layer and the entry point with the win32 build's,
# as seen by clang for the i686-w64-mingw32 target, and the tool with the pack
# build's. Needs the three builds configured.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/host/compile_commands.json && -f build/win32/compile_commands.json &&
   -f build/pack/compile_commands.json ]] ||
  { echo "static-checks: configure the host, win32 and pack builds first"; exit 1; }

echo "clang-format (.clang-format):"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2> build/clang-format.log ||
  { head -40 build/clang-format.log; echo "static-checks: run clang-format -i on the files named above"; exit 1; }

echo "cppcheck:"
cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ -I src -I tests \
  --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt --quiet --error-exitcode=1 src \
  $(ls tests/fake/*.cpp | grep -v '_test\.cpp$')  # the fake, not its GoogleTest tests
cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ -I tools/pack/src -I src \
  --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt --quiet --error-exitcode=1 tools/pack/src

echo "clang-tidy (logic and fake):"
# Every layer of src/layers.txt but the entry point, which the Win32 pass below checks.
layers=$(grep -E '^[a-z]' src/layers.txt | tr ' ' '\n' | grep -vx entry | paste -sd '|')
run-clang-tidy -p build/host -quiet -j "$(nproc)" "(src/($layers)/|tests/fake/(?!\\w*_test\\.cpp\$))" \
  > build/clang-tidy-host.log 2>&1 || { grep -E 'error:|warning:' build/clang-tidy-host.log; exit 1; }
if grep -qE 'error:|warning:' build/clang-tidy-host.log; then grep -E 'error:|warning:' build/clang-tidy-host.log; exit 1; fi

echo "clang-tidy (Win32 layer):"
gcc_dir=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix 2>/dev/null | head -1)
[[ -n "$gcc_dir" ]] || gcc_dir=$(ls -d /usr/lib/gcc/i686-w64-mingw32/* | head -1)
clang-tidy -p build/win32 --quiet --extra-arg=--target=i686-w64-mingw32 \
  --extra-arg=-isystem"$gcc_dir/include/c++" --extra-arg=-isystem"$gcc_dir/include/c++/i686-w64-mingw32" \
  src/platform/win32/*.cpp src/entry/*.cpp src/update/win32/*.cpp > build/clang-tidy-win32.log 2>&1 || { cat build/clang-tidy-win32.log; exit 1; }
if grep -qE 'error:|warning:' build/clang-tidy-win32.log; then grep -E 'error:|warning:' build/clang-tidy-win32.log; exit 1; fi
echo "clang-tidy (quorvane-pack):"
# The pack build compiles each source twice (plain and with the sanitizers):
# one compile command per file is enough.
mkdir -p build/pack/tidy
python3 - build/pack/compile_commands.json build/pack/tidy/compile_commands.json <<'PY'
import json, sys
seen, kept = set(), []
for command in json.load(open(sys.argv[1])):
    if command["file"] not in seen:
        seen.add(command["file"])
        kept.append(command)
json.dump(kept, open(sys.argv[2], "w"), indent=1)
PY
run-clang-tidy -p build/pack/tidy -quiet -j "$(nproc)" 'tools/pack/src/' \
  > build/clang-tidy-pack.log 2>&1 || { grep -E 'error:|warning:' build/clang-tidy-pack.log; exit 1; }
if grep -qE 'error:|warning:' build/clang-tidy-pack.log; then grep -E 'error:|warning:' build/clang-tidy-pack.log; exit 1; fi
echo "static checks: clean"
