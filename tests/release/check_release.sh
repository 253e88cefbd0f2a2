#!/usr/bin/env bash
# The release as packagers and a legal review take it: two runs of
# scripts/release.sh on this commit give the same bytes (the second with
# another umask, time zone and clock second); lintian finds nothing in the
# Debian package; the package's tool says its version and license and its
# manual page renders without a warning and names every option of --help;
# the release carries the license and the notices, and its checksums verify.
# With --install (root, and the package not installed yet): dpkg -i, then
# `man quorvane-pack` and `quorvane-pack --version` as a user runs them, then
# dpkg -r.
#
# Usage: tests/release/check_release.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/../.."
install=false
[[ "${1:-}" == "--install" ]] && install=true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(umask 022 && scripts/release.sh "$work/a" >"$work/a.log" 2>&1) || { tail -30 "$work/a.log"; exit 1; }
sleep 1
(umask 077 && TZ=Asia/Tokyo scripts/release.sh "$work/b" >"$work/b.log" 2>&1) || { tail -30 "$work/b.log"; exit 1; }
tarball="quorvane-$version.tar.gz"
if cmp -s "$work/a/$tarball" "$work/b/$tarball"; then
  echo "release: two runs, the same $tarball: $(sha256sum "$work/a/$tarball" | cut -c1-64)"
else
  fail "two release runs gave different tarballs"
  diff <(tar -tvzf "$work/a/$tarball") <(tar -tvzf "$work/b/$tarball") | head -20 || true  # shown only: fail counted above; diff ends 1 when they differ
  (cd "$work/a/quorvane-$version" && find . -type f) | while read -r f; do
    cmp -s "$work/a/quorvane-$version/$f" "$work/b/quorvane-$version/$f" || echo "  differs: $f"
  done
fi

dist="$work/a/quorvane-$version"
deb=$(ls "$dist"/quorvane-pack_"$version"_*.deb)
for f in LICENSE THIRD-PARTY-NOTICES docs/quorvane-pack.1; do
  [[ -s "$dist/$f" ]] || fail "the release has no $f"
done
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "the release's SHA256SUMS do not verify"

# lintian runs as root here and says so; that line is no finding.
if lintian --fail-on error,warning,info --display-info "$deb" >"$work/lintian.out" 2>&1; then
  echo "lintian: $(basename "$deb"): clean"
else
  fail "lintian on $(basename "$deb"):"
  grep -v "running with root privileges" "$work/lintian.out" || true  # shown only: fail counted above; grep ends 1 on no other line
fi

# What the package installs, unpacked: the tool and its manual page.
dpkg-deb -x "$deb" "$work/root"
tool="$work/root/usr/bin/quorvane-pack"
page="$work/root/usr/share/man/man1/quorvane-pack.1.gz"
check_version() {  # $1: the --version text
  grep -qx "quorvane-pack $version" <<<"$1" || fail "--version does not start with 'quorvane-pack $version': $1"
  grep -q "^License: MIT" <<<"$1" || fail "--version names no license: $1"
}
check_version "$("$tool" --version)"
rendered=$(MANWIDTH=100 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err") || fail "man cannot render the page"
[[ -s "$work/man.err" ]] && fail "man warns about the page: $(cat "$work/man.err")"
for option in $("$tool" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
  grep -q -- "$option" <<<"$rendered" || fail "the manual page does not name $option (--help does)"
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" COPYRIGHT; do
  grep -q "^$section" <<<"$rendered" || fail "the manual page has no $section section"
done

if $install; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install: skipped (dpkg -i needs root)"
  elif dpkg-query -W quorvane-pack >/dev/null 2>&1; then
    echo "install: skipped (quorvane-pack is installed on this machine already)"
  elif grep -qs "path-exclude=/usr/share/man" /etc/dpkg/dpkg.cfg.d/*; then
    echo "install: skipped (dpkg here leaves out manual pages: /etc/dpkg/dpkg.cfg.d)"
  else
    dpkg -i "$deb" >/dev/null
    check_version "$(cd / && quorvane-pack --version)"
    (cd / && MANWIDTH=100 man quorvane-pack 2>&1 | grep -q "^SYNOPSIS") ||
      fail "after dpkg -i, 'man quorvane-pack' shows no page"
    dpkg -r quorvane-pack >/dev/null
    echo "install: dpkg -i, man quorvane-pack, quorvane-pack --version, dpkg -r: done"
  fi
fi

if ((failures)); then
  echo "release checks: $failures failed"
  exit 1
fi
echo "release checks: passed"
