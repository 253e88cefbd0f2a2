#!/usr/bin/env bash
# Long fuzzing session over every fuzz target (build/fuzz/fuzz_*: the
# launcher's and quorvane-pack's), not part of the test command.
#
# Usage: scripts/fuzz-long.sh [--merge] [--only=a,b] [minutes per target] [jobs]
#   minutes  how long each target runs (default 10; 0 runs nothing, so that
#            --merge alone only merges what earlier sessions found)
#   jobs     how many targets run at the same time (default 1), each on one core
#   --only   run (and merge) only these targets, e.g. --only=fuzz_class_path
#            to give one more time after a session on a busy machine
#   --merge  afterwards, minimise each grown corpus into tests/fuzz/corpus/<target>
#            with libFuzzer's -merge=1: only inputs that add coverage are
#            added, the seed files stay
#
# The corpus grows across sessions in build/fuzz-long/corpus/<target> (the
# seeds in tests/fuzz/corpus/<target> are read too); what a target finds goes
# to build/fuzz-long/findings/<target>/, its log to build/fuzz-long/logs/.
# A target that finds something starts again for the rest of its time (up to
# five findings), so one finding stops neither it nor the others. Exit status:
# 0 nothing found, 1 a finding (crash, failed invariant, leak, timeout, out of
# memory) or a target that failed without keeping an input, 2 misuse or a
# failed build.
set -uo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

merge=0
only=""
args=()
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    --only=*) only=",${arg#--only=}," ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz-long: unknown option $arg" >&2; exit 2 ;;
    *) args+=("$arg") ;;
  esac
done
minutes="${args[0]:-10}"
jobs="${args[1]:-1}"
if [[ ! "$minutes" =~ ^[0-9]+$ || ! "$jobs" =~ ^[1-9][0-9]*$ || ${#args[@]} -gt 2 ]]; then
  echo "usage: scripts/fuzz-long.sh [--merge] [--only=a,b] [minutes per target] [jobs]" >&2
  exit 2
fi
seconds=$((minutes * 60))

build="$repo/build/fuzz"
session="$repo/build/fuzz-long"
# A finding stops a target's run; it starts again while time is left, but not
# for ever when the same input keeps failing at once.
max_findings_per_target=5

# At most two compile jobs: the machine is shared.
cmake --preset fuzz >/dev/null || { echo "fuzz-long: cmake --preset fuzz failed" >&2; exit 2; }
cmake --build --preset fuzz -j2 >/dev/null || { echo "fuzz-long: the fuzz build failed" >&2; exit 2; }

targets=()
for exe in "$build"/fuzz_*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  [[ -z "$only" || "$only" == *",$(basename "$exe"),"* ]] && targets+=("$(basename "$exe")")
done
((${#targets[@]} > 0)) || { echo "fuzz-long: no fuzz target in $build" >&2; exit 2; }
mkdir -p "$session/logs" "$session/results"

count_files() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }
count_files_in_list() { grep -c . "$1"; }

# The number after "name:" in a libFuzzer log's final statistics, summed over runs.
sum_stat() { grep -h "^stat::$1:" "${@:2}" 2>/dev/null | awk '{s += $2} END {print s + 0}'; }

# Runs one target for its time; writes its result line to results/<target>
# and the inputs it found to results/<target>.found.
fuzz_target() {
  local name="$1"
  local corpus="$session/corpus/$name" findings="$session/findings/$name" seeds="$repo/tests/fuzz/corpus/$name"
  local found_list="$session/results/$name.found"
  mkdir -p "$corpus" "$findings"
  rm -f "$session/logs/$name".*.log
  : >"$found_list"
  local corpus_before start left run=0 status=0 kept
  corpus_before=$(count_files "$corpus")
  start=$(date +%s)
  while :; do
    left=$((seconds - ($(date +%s) - start)))
    ((left > 0)) || break
    run=$((run + 1))
    local log="$session/logs/$name.$run.log"
    local dirs=("$corpus")
    [[ -d "$seeds" ]] && dirs+=("$seeds")
    # libFuzzer keeps to -max_total_time; timeout(1) only ends a run that cannot.
    timeout -k 10 $((left + 120)) "$build/$name" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${dirs[@]}" >"$log" 2>&1
    status=$?
    ((status == 0)) && break
    # The input libFuzzer kept (a crash, failed invariant, leak, timeout or
    # out of memory); the same input found again keeps its file name.
    kept=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    [[ -n "$kept" ]] || break  # a failure without an input would only repeat
    grep -qxF "$kept" "$found_list" || echo "$kept" >>"$found_list"
    (($(count_files_in_list "$found_list") < max_findings_per_target)) || break
  done
  local elapsed=$(($(date +%s) - start)) executions corpus_after found note="" cpu
  ((elapsed > 0)) || elapsed=1
  # The processor time the target's runs took (user + system, whole seconds):
  # on a shared machine it can fall short of the wall-clock time given.
  # times must run in this shell (in a pipeline it would count the pipe's own).
  times >"$session/results/$name.times"
  cpu=$(tail -n 1 "$session/results/$name.times" |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }')
  rm -f "$session/results/$name.times"
  executions=$(sum_stat number_of_executed_units "$session/logs/$name".*.log)
  corpus_after=$(count_files "$corpus")
  found=$(count_files_in_list "$found_list")
  if ((status != 0 && found == 0)); then
    note=" (FAILED with status $status and kept no input: see $session/logs/$name.$run.log)"
    echo "$status" >"$session/results/$name.failed"
  fi
  printf '%s %s %s %s %s %s %s\n' "$name" "$executions" "$((executions / elapsed))" "$corpus_after" \
    "$((corpus_after - corpus_before))" "$found" "$cpu" >"$session/results/$name"
  printf 'fuzz-long %-24s %10s executions %7s/s  %5s CPU s  corpus %5s (+%s)  findings %s%s\n' "$name" \
    "$executions" "$((executions / elapsed))" "$cpu" "$corpus_after" "$((corpus_after - corpus_before))" "$found" "$note"
}

anything=0
if ((seconds > 0)); then
  echo "fuzz-long: ${#targets[@]} targets, $minutes min each, $jobs at a time"
  rm -f "$session/results/"*
  running=0
  for name in "${targets[@]}"; do
    if ((running >= jobs)); then
      wait -n
      running=$((running - 1))
    fi
    fuzz_target "$name" &
    running=$((running + 1))
  done
  wait

  echo
  printf '%-26s %12s %8s %7s %8s %6s %9s\n' target executions exec/s "CPU s" corpus new findings
  for name in "${targets[@]}"; do
    read -r _ executions rate corpus grown found cpu <"$session/results/$name" || continue
    printf '%-26s %12s %8s %7s %8s %6s %9s\n' "$name" "$executions" "$rate" "$cpu" "$corpus" "+$grown" "$found"
    if ((found > 0)); then
      anything=1
      sed 's/^/    /' "$session/results/$name.found"
    fi
    [[ -f "$session/results/$name.failed" ]] && { anything=1; echo "    FAILED without keeping an input: see $session/logs/$name.*.log"; }
  done
  if ((anything)); then
    echo "fuzz-long: findings above; reproduce one with build/fuzz/<target> <file>"
  else
    echo "fuzz-long: no findings"
  fi
fi

if ((merge)); then
  echo
  for name in "${targets[@]}"; do
    corpus="$session/corpus/$name"
    seeds="$repo/tests/fuzz/corpus/$name"
    (($(count_files "$corpus") > 0)) || continue
    mkdir -p "$seeds"
    before=$(count_files "$seeds")
    if "$build/$name" -merge=1 -timeout=10 -rss_limit_mb=2048 "$seeds" "$corpus" >"$session/logs/$name.merge.log" 2>&1; then
      echo "fuzz-long merge $name: $(($(count_files "$seeds") - before)) inputs added to tests/fuzz/corpus/$name"
    else
      echo "fuzz-long merge $name: FAILED (see $session/logs/$name.merge.log)"
      anything=1
    fi
  done
elif ((seconds > 0)); then
  echo "fuzz-long: to add what raised coverage to the seed corpora, run scripts/fuzz-long.sh --merge 0"
fi
exit $anything
