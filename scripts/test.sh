#!/usr/bin/env bash
# Every test: installs what is missing, then runs the host unit tests (ASan,
# UBSan), the fuzz targets for a bounded time, checks the product executable,
# tests the packaging tool (unit tests, then the executables it packs; then
# its Windows build under wine64, against the Linux tool's output), checks
# the release (the notices against what is linked in, the same bytes from two
# runs, lintian on the Debian package, its manual page; installed and
# removed again where the tool is not installed yet), and runs the end-to-end tests of the 64-bit test build under wine64 (launchers
# packed with the tool among them), the installers the tool writes (MSI
# packages installed by wine's msiexec), the Maven plugin and the examples
# built with Maven and Gradle (offline), then those of the i686 product under
# wine32 in a 64-bit prefix (WOW64; scripts/setup-wine32.sh prepares the
# machine). Fails when any test fails or none ran.
#
#   scripts/test.sh              every stage, in this order
#   scripts/test.sh STAGE...     only these (each builds what it needs first)
#   scripts/test.sh --list       the stages
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

# The builds the stages share; each is incremental, so a stage run alone
# builds what it needs and one after another rebuilds nothing.
build_host() { cmake --preset host >/dev/null; cmake --build --preset host; }
build_win32() { cmake --preset win32 >/dev/null; cmake --build --preset win32; }
build_win64() { cmake --preset win64 >/dev/null; cmake --build --preset win64; }
# The tool embeds the win32 build's launchers, and the win64 build's for x64
# packages (only the launchers and the update check of it built here, and the product, whose link
# map the release stage reads).
pack_launchers=(-DQVN_PACK_LAUNCHER="$PWD/build/win32/quorvane-bare.exe" -DQVN_PACK_LAUNCHER64="$PWD/build/win64/quorvane-bare.exe")
build_pack() {
  build_win32
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target quorvane-bare quorvane-console-bare quorvane-update quorvane quorvane-console
  cmake --preset pack "${pack_launchers[@]}" >/dev/null
  cmake --build --preset pack
}
build_pack_win64() {
  build_pack
  cmake --preset pack-win64 "${pack_launchers[@]}" >/dev/null
  cmake --build --preset pack-win64
}

stage_host() {
  step "host: unit tests"
  build_host
  ctest --preset host --no-tests=error -j "$(nproc)"
}

stage_fuzz() {
  step "fuzz: every target for a bounded time"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  tests/fuzz/run.sh build/fuzz "${QVN_FUZZ_SECONDS:-20}"
}

stage_win32() {
  step "win32: the product"
  build_win32
  python3 tests/product/check_product.py build/win32/quorvane.exe
  python3 tests/product/check_product.py --console build/win32/quorvane-console.exe
}

stage_pack() {
  step "pack: quorvane-pack's unit tests (ASan, UBSan) and the executables it packs"
  build_pack
  ctest --preset pack --no-tests=error -j "$(nproc)"
  python3 tests/pack/check_pack.py build/pack --product build/win32/quorvane.exe
  python3 tests/pack/check_files.py build/pack
  python3 tests/pack/check_msi.py build/pack
  python3 tests/pack/check_update.py build/pack
}

stage_pack_win64() {
  step "pack-win64: quorvane-pack.exe for Windows: its unit tests and the same checks under wine64"
  build_pack_win64
  python3 tests/pack/check_pack_windows.py build/pack-win64 --linux build/pack
}

stage_release() {
  step "release: what is linked in against the notices; two release runs, the same bytes; lintian; the manual page"
  build_pack_win64
  python3 tests/product/check_linked_code.py THIRD-PARTY-NOTICES \
    --launcher quorvane.exe=build/win32/quorvane.map --launcher quorvane-console.exe=build/win32/quorvane-console.map \
    --launcher quorvane.exe=build/win64/quorvane.map --launcher quorvane-console.exe=build/win64/quorvane-console.map \
    --launcher quorvane-update.exe=build/win32/quorvane-update.map --launcher quorvane-update.exe=build/win64/quorvane-update.map \
    quorvane-pack=build/pack/quorvane-pack.map quorvane-pack.exe=build/pack-win64/quorvane-pack.map
  tests/release/check_release.sh --install
}

stage_static() {
  step "static checks: the layers' includes, the layout (clang-format), cppcheck and clang-tidy"
  build_host
  build_pack
  tools/check-layers.sh
  tools/check-layers.sh tools/pack
  python3 tools/check-layer-links.py build/host
  tools/static-checks.sh
}

stage_win64() {
  step "win64: end-to-end tests under wine64"
  build_pack
  build_win64
  # Signed launchers, packed onto the i686 built-in launcher and onto this build's.
  python3 tests/pack/check_signing.py build/pack --win64 build/win64
  python3 tests/e2e/run_e2e.py build/win64
}

stage_installers() {
  step "installers: the application's folder, its zip and its MSI, installed, upgraded and removed by msiexec under wine64; the update check against a loopback server"
  build_pack
  build_win64
  python3 tests/installer/check_installer.py --pack build/pack --win64 build/win64
  python3 tests/update/check_updates.py --pack build/pack --win64 build/win64
}

stage_maven() {
  step "maven: quorvane-maven-plugin built offline and examples/maven packaged by it (its MSI under wine64, the real VM behind it); examples/gradle"
  build_pack
  build_win64
  python3 tests/maven/check_maven.py --pack build/pack --win64 build/win64
}

stage_wow64() {
  step "win32 under WOW64: the i686 product's launchers under wine32 in a 64-bit prefix (every scenario where i386 runs natively)"
  build_pack
  build_win64
  scripts/setup-wine32.sh
  python3 tests/e2e/run_e2e.py build/win32 --wine32
}

stages=(host fuzz win32 pack pack-win64 release static win64 installers maven wow64)
if [[ "${1:-}" == "--list" ]]; then
  printf '%s\n' "${stages[@]}"
  exit 0
fi
chosen=("$@")
((${#chosen[@]} > 0)) || chosen=("${stages[@]}")
for name in "${chosen[@]}"; do
  [[ " ${stages[*]} " == *" $name "* ]] || { echo "test.sh: no stage '$name'; the stages: ${stages[*]}" >&2; exit 2; }
done

scripts/install-deps.sh
start=$SECONDS
for name in "${chosen[@]}"; do
  "stage_${name//-/_}"
done
if ((${#chosen[@]} == ${#stages[@]})); then
  step "all tests passed in $((SECONDS - start)) s"
else
  step "stages ${chosen[*]} passed in $((SECONDS - start)) s"
fi
