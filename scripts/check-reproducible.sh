#!/usr/bin/env bash
# A long check of its own (not in the test command): the release built from
# scratch twice, from two clones of the same commit at different paths, gives
# the same bytes. tests/release/check_release.sh, in the test command, checks
# two runs over one build; this one also covers what compiling and linking
# write (time stamps in the executables, build paths).
#
# Usage: scripts/check-reproducible.sh [commit, default HEAD]
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse "${1:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in a bb; do
  git clone -q --no-checkout . "$work/$side/quorvane"
  git -C "$work/$side/quorvane" checkout -q "$commit"
  echo "=== release from $work/$side/quorvane"
  "$work/$side/quorvane/scripts/release.sh" "$work/$side/dist" >"$work/$side.log" 2>&1 || { tail -30 "$work/$side.log"; exit 1; }
done
a=$(ls "$work"/a/dist/quorvane-*.tar.gz) b=$(ls "$work"/bb/dist/quorvane-*.tar.gz)
if cmp -s "$a" "$b"; then
  echo "reproducible: $(basename "$a") $(sha256sum "$a" | cut -c1-64)"
  (cd "$work/a/dist"/quorvane-*/ && cat SHA256SUMS)
  exit 0
fi
echo "NOT reproducible: the two tarballs differ; the files that differ:"
(cd "$work/a/dist" && find . -type f) | while read -r f; do
  cmp -s "$work/a/dist/$f" "$work/bb/dist/$f" || echo "  $f"
done
exit 1
