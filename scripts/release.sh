#!/usr/bin/env bash
# The release layout: builds the product, quorvane-pack for Linux (and its
# Debian package) and for Windows, and lays them out with the docs and the
# example in dist/quorvane-<version>/, plus a tar.gz of it and SHA256SUMS.
#
#   dist/quorvane-<version>/
#     quorvane.exe                  the product (this build's configuration)
#     quorvane-console.exe          the console launcher with the same configuration
#     linux/quorvane-pack           the packaging tool, launcher built in
#     windows/quorvane-pack.exe     the same tool for Windows (x86-64)
#     quorvane-pack_<version>_amd64.deb
#     LICENSE  THIRD-PARTY-NOTICES  README.md
#     docs/ (the guides, and quorvane-pack.1, the tool's manual page)
#     examples/showargs/ (sources, showargs.toml, showargs.jar, showargs.exe,
#                                          showargs-console.toml, showargs-console.exe)
#
# The same commit gives the same bytes: every date in it is the last
# commit's (SOURCE_DATE_EPOCH, unless the caller sets it), entries are sorted,
# owners are root, modes do not follow the umask.
#
# Usage: scripts/release.sh [output directory, default dist]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-dist}"
scripts/install-deps.sh
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(python3 tools/pack/build_date.py .)}"
export LC_ALL=C TZ=UTC

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
dist="$out/quorvane-$version"

step() { printf '\n=== %s\n' "$*"; }
build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset"
}

step "the product"
build win32
step "the x86-64 launchers and update check, for x64 packages"
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target quorvane-bare quorvane-console-bare quorvane-update
launchers=(-DQVN_PACK_LAUNCHER="$PWD/build/win32/quorvane-bare.exe" -DQVN_PACK_LAUNCHER64="$PWD/build/win64/quorvane-bare.exe")
step "quorvane-pack for Linux, and its Debian package"
build pack "${launchers[@]}"
cmake --build --preset pack --target deb
step "quorvane-pack for Windows"
build pack-win64 "${launchers[@]}"

step "the example, packed"
examples/showargs/build.sh build/example/showargs.jar
build/pack/quorvane-pack examples/showargs/showargs.toml --force -o build/example/showargs.exe
build/pack/quorvane-pack examples/showargs/showargs-console.toml --force -o build/example/showargs-console.exe

step "the layout in $dist"
rm -rf "$dist"
mkdir -p "$dist/linux" "$dist/windows" "$dist/docs" "$dist/examples"
cp build/win32/quorvane.exe build/win32/quorvane-console.exe "$dist/"
cp build/pack/quorvane-pack "$dist/linux/"
cp build/pack-win64/quorvane-pack.exe "$dist/windows/"
cp build/pack/quorvane-pack_"$version"_*.deb "$dist/"
cp README.md LICENSE THIRD-PARTY-NOTICES "$dist/"
cp docs/*.md build/pack/quorvane-pack.1 "$dist/docs/"
cp -r examples/showargs "$dist/examples/"
cp build/example/showargs.jar build/example/showargs.exe build/example/showargs-console.exe "$dist/examples/showargs/"
# The example's archive is named relative to the repository's build
# directory; in the release it lies beside the configuration.
sed -i 's|^file = ".*showargs.jar"|file = "showargs.jar"|' "$dist/examples/showargs/showargs.toml" \
  "$dist/examples/showargs/showargs-console.toml"

# The release's own check: both tools say their version, and the tool of the
# release packs the example to the executable the build packed.
"$dist/linux/quorvane-pack" --version
(cd "$dist/examples/showargs" && ../../linux/quorvane-pack showargs.toml -o /tmp/qvn-release-check.$$.exe 2>/dev/null)
cmp /tmp/qvn-release-check.$$.exe "$dist/examples/showargs/showargs.exe"
(cd "$dist/examples/showargs" && ../../linux/quorvane-pack showargs-console.toml --force -o /tmp/qvn-release-check.$$.exe 2>/dev/null)
cmp /tmp/qvn-release-check.$$.exe "$dist/examples/showargs/showargs-console.exe"
rm -f /tmp/qvn-release-check.$$.exe

(cd "$dist" && find . -type f ! -name SHA256SUMS -print0 | sort -z | xargs -0 sha256sum > SHA256SUMS)
chmod -R u=rwX,go=rX "$dist"
tar -C "$out" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
  -cf - "quorvane-$version" | gzip -9n > "$out/quorvane-$version.tar.gz"
echo "release: $dist and $out/quorvane-$version.tar.gz"
find "$dist" -maxdepth 2 -type f -printf '  %P (%s bytes)\n' | sort
