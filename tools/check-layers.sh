#!/usr/bin/env bash
# Checks that includes point down the launcher's layers only, in the order
# src/layers.txt gives (lowest first, one level to a line). A file may
# include its own layer and the levels below it (folders of one level do not
# include each other). Every spelling the compiler takes counts: "..." and
# <...>, and blanks after the '#'. Prints each include that goes up or
# sideways and fails; nothing under tests/ is included. An optional argument
# names another tree to check (its src/ and src/layers.txt): tools/pack for
# quorvane-pack's, whose src/layers.txt names the launcher's config too.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
declare -A level=()
n=0
while read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  for folder in $line; do level[$folder]=$n; done
  n=$((n + 1))
done < src/layers.txt
((n > 0)) || { echo "check-layers: src/layers.txt names no layer"; exit 1; }
# A file directly in src/ (the tool's main.cpp) stands above every layer.
level[top]=$n
bad=0
while IFS=: read -r file _ include; do
  from=${file#src/}
  if [[ "$from" == */* ]]; then from=${from%%/*}; else from=top; fi
  target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$include")
  # A system or library header: no folder of src/ by that name.
  [[ "$target" == */* || -e "src/$from/$target" ]] || continue
  to=${target%%/*}
  if [[ "$target" != */* ]]; then
    echo "check-layers: $file includes $target without its layer's folder"
    bad=1
    continue
  fi
  if [[ -z "${level[$to]+x}" ]]; then
    [[ -e "src/$to" || "$include" == *'"'* ]] || continue  # <sys/stat.h> and the like
    echo "check-layers: $file includes $target, which is no layer of src/"
    bad=1
    continue
  fi
  if [[ "$to" != "$from" && ${level[$to]} -ge ${level[$from]} ]]; then
    echo "check-layers: $file ($from) includes $to: up or sideways"
    bad=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' src)
((bad == 0)) && echo "check-layers: every include points down"
exit $bad
