#!/usr/bin/env bash
# Checks that includes point down the launcher's layers only:
#   platform <- state <- config <- runtime, cmdline <- shell <- entry
# A file may include its own layer and the layers below it (runtime and
# cmdline are one level and do not include each other). Prints each include
# that goes up or sideways and fails; nothing under tests/ is included.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A level=([platform]=0 [state]=1 [config]=2 [runtime]=3 [cmdline]=3 [shell]=4 [entry]=5)
bad=0
while IFS=: read -r file _ include; do
  from=${file#src/}; from=${from%%/*}
  to=$(sed -E 's/^[[:space:]]*#include "([^/"]+)\/.*/\1/' <<<"$include")
  [[ -n "${level[$to]+x}" ]] || { echo "check-layers: $file includes $include, which is no layer of src/"; bad=1; continue; }
  if [[ "$to" != "$from" && ${level[$to]} -ge ${level[$from]} ]]; then
    echo "check-layers: $file ($from) includes $to: up or sideways"
    bad=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#include "' src)
((bad == 0)) && echo "check-layers: every include points down"
exit $bad
