#!/usr/bin/env bash
# The main job: builds the product, build/win32/quorvane.exe (PE32, GUI), and
# a launcher for the example application with its archive appended,
# build/example/showargs.exe, and shows that launcher working.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

step "the product"
cmake --preset win32 >/dev/null
cmake --build --preset win32
exe=build/win32/quorvane.exe
echo "built $exe ($(stat -c %s "$exe") bytes): $(file -b "$exe")"

step "a launcher for the example application"
examples/showargs/build.sh build/example/showargs.jar
build/win32/link-launcher.sh examples/showargs/launcher.rc build/example/showargs.exe
cat build/example/showargs.jar >> build/example/showargs.exe
echo "built build/example/showargs.exe ($(stat -c %s build/example/showargs.exe) bytes): the launcher with the application appended"

step "the executable is the application's archive: java -jar build/example/showargs.exe"
java -jar build/example/showargs.exe "it runs"

step "the same launcher at work under wine64 (its 64-bit twin), its command line run on this machine's java"
cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null
python3 tests/e2e/run_e2e.py build/win64 --only example::showargs
run=build/win64/e2e-run/s/example/showargs
echo "--- the launcher's log:"; tr -d '\r' < "$run/app/quorvane.log" | grep -E '^(Launcher|Launcher args|Exit code):'
echo "--- the application's output:"; cat "$run/jvm-output.txt"
