#!/usr/bin/env bash
# The main job: builds the product, build/win32/quorvane.exe (PE32, GUI), and
# the packaging tool, build/pack/quorvane-pack, with the product's launcher
# built in; packs the example application with it into
# build/example/showargs.exe (from examples/showargs/showargs.toml) and shows
# that launcher working.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

step "the product"
cmake --preset win32 >/dev/null
cmake --build --preset win32
exe=build/win32/quorvane.exe
echo "built $exe ($(stat -c %s "$exe") bytes): $(file -b "$exe")"

step "quorvane-pack, the packaging tool (the i686 launcher without resources built in)"
# The launcher it embeds: the win32 build's, built above.
cmake --preset pack -DQVN_PACK_LAUNCHER="$PWD/build/win32/quorvane-bare.exe" >/dev/null
cmake --build --preset pack
tool=build/pack/quorvane-pack
echo "built $tool ($(stat -c %s "$tool") bytes): $(file -b "$tool" | cut -d, -f1-2)"

step "the example application, packed: quorvane-pack examples/showargs/showargs.toml -o build/example/showargs.exe"
examples/showargs/build.sh build/example/showargs.jar
"$tool" examples/showargs/showargs.toml -o build/example/showargs.exe
echo "$(file -b build/example/showargs.exe)"

step "what it carries: quorvane-pack --inspect build/example/showargs.exe"
"$tool" --inspect build/example/showargs.exe 2>/dev/null

step "the executable is the application's archive: java -jar build/example/showargs.exe"
java -jar build/example/showargs.exe "it runs"

step "the same configuration packed onto the launcher's 64-bit twin, at work under wine64; its command line run on this machine's java"
cmake --preset win64 >/dev/null
cmake --build --preset win64 >/dev/null
python3 tests/e2e/run_e2e.py build/win64 --only pack::example-on-real-jvm
run=build/win64/e2e-run/s/pack/example-on-real-jvm
echo "--- the launcher's log:"; tr -d '\r' < "$run/app/quorvane.log" | grep -E '^(Launcher|Launcher args|Exit code):'
echo "--- the application's output:"; cat "$run/jvm-output.txt"
