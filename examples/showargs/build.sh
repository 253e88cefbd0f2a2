#!/usr/bin/env bash
# Builds the example application's archive: build.sh <output.jar>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath -m "${1:-$here/../../build/example/showargs.jar}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
javac --release 11 -d "$work/classes" "$here"/src/com/quorvane/example/*.java
mkdir -p "$(dirname "$out")"
# A fixed time stamp keeps the archive the same from build to build.
find "$work/classes" -exec touch -d '2020-01-01 00:00:00 UTC' {} +
jar --create --file "$out" --manifest "$here/manifest.txt" --date=2020-01-01T00:00:00Z -C "$work/classes" .
echo "built $out"
