#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus.
# Usage: tests/fuzz/run.sh <fuzz build directory> [seconds per target]
# New inputs go to a scratch corpus under the build directory, never into the
# repository. A crash or failed invariant fails the run; the input is kept in
# <build>/fuzz-findings/.
set -euo pipefail
build="${1:-build/fuzz}"
seconds="${2:-20}"
here="$(cd "$(dirname "$0")" && pwd)"
findings="$build/fuzz-findings"
mkdir -p "$findings"
failed=0
ran=0
for target in "$build"/fuzz_*; do
  [[ -x "$target" && -f "$target" ]] || continue
  name="$(basename "$target")"
  scratch="$build/fuzz-corpus/$name"
  mkdir -p "$scratch"
  log="$build/fuzz-$name.log"
  if timeout $((seconds + 60)) "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$findings/$name-" "$scratch" "$here/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -Eo 'Done [0-9]+ runs' "$log" | grep -Eo '[0-9]+' || echo "?")
    echo "fuzz $name: $runs executions in ${seconds} s, no findings"
  else
    echo "fuzz $name: FAILED (see $log)"; grep -E 'ERROR|invariant|SUMMARY' "$log" | head -5
    failed=1
  fi
  ran=$((ran + 1))
done
[[ $ran -gt 0 ]] || { echo "no fuzz target found in $build"; exit 1; }
exit $failed
