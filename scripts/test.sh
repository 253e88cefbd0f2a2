#!/usr/bin/env bash
# Every test: installs what is missing, then runs the host unit tests (ASan,
# UBSan), the fuzz targets for a bounded time, checks the product executable,
# and runs the end-to-end tests of the 64-bit test build under wine64. Fails
# when any test fails or none ran.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }
start=$SECONDS

step "host: unit tests"
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host --no-tests=error -j "$(nproc)"

step "fuzz: every target for a bounded time"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
tests/fuzz/run.sh build/fuzz "${QVN_FUZZ_SECONDS:-20}"

step "win32: the product"
cmake --preset win32 >/dev/null
cmake --build --preset win32
python3 tests/product/check_product.py build/win32/quorvane.exe

step "static checks: cppcheck and clang-tidy on src/"
tools/static-checks.sh

step "win64: end-to-end tests under wine64"
cmake --preset win64 >/dev/null
cmake --build --preset win64
python3 tests/e2e/run_e2e.py build/win64

step "all tests passed in $((SECONDS - start)) s"
