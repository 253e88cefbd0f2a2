#!/usr/bin/env bash
# The main job: builds the product, build/win32/quorvane.exe (PE32, GUI).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
exe=build/win32/quorvane.exe
echo "built $exe ($(stat -c %s "$exe") bytes): $(file -b "$exe")"
