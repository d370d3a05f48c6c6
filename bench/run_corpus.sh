#!/usr/bin/env bash
# The real corpus one process per file, as a build that runs the tool once
# per config does: the time of each file and what of it is the process's
# start, the reading of the dictionaries and the decode.
#
#   bench/run_corpus.sh [BUILD_DIR] [RUNS]
#
# Times are task-clock milliseconds (processor time of the process and its
# threads, which moves less with the machine's load than wall time), the
# mean of RUNS runs under `perf stat -r`. Measured once:
#   bare   /bin/true, the bare process;
#   start  the tool on a file that does not exist (the process, the C++
#          runtime, the banner; no dictionary is read);
#   dicts  the tool beside the sample dictionaries less the same tool beside
#          none, both on the smallest file of the corpus (4 x RUNS runs
#          each: the difference is small);
# and per file: total, the tool beside the sample dictionaries, and decode,
# total less start and dicts (the input read, the text made and written).
#
# BUILD_DIR is a Release build (default build/bench); RUNS defaults to 20.
# The corpus is ../shared/corpus/real beside the repository.
set -euo pipefail

build=$(cd "${1:-build/bench}" && pwd)
runs=${2:-20}
corpus=$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus/real
data=$build/bench-data
work=$data/corpus-work

[[ -x $build/kolvex ]] || {
  echo "build $build first (cmake --build $build)" >&2
  exit 1
}
[[ -d $corpus ]] || {
  echo "real corpus not present ($corpus): nothing to do"
  exit 0
}
command -v perf >/dev/null || {
  echo "perf is needed (apt-get install linux-perf)" >&2
  exit 1
}

mkdir -p "$data/sample" "$data/none" "$work"
cp "$build/kolvex" "$data/sample/kolvex"
cp "$build/rapTypes.txt" "$build/rapComments.txt" "$data/sample/"
cp "$build/kolvex" "$data/none/kolvex"
rm -f "$data/none/rapTypes.txt" "$data/none/rapComments.txt"

# Mean task-clock of RUNS runs of "$@" in milliseconds, then their user
# instructions in millions (these do not move with the machine's load);
# the tool's exit status (1 for a missing input) does not matter here.
measure() {
  (cd "$work" && perf stat -r "$runs" -x, -e task-clock,instructions:u \
    ${CPUS:+taskset -c "$CPUS"} "$@" </dev/null 2>&1 >/dev/null |
    awk -F, '$3 ~ /^task-clock/ { t = $1 } $3 ~ /^instructions/ { i = $1 / 1e6 }
      END { printf "%.3f %.3f\n", t, i }') || true
}
# The task-clock alone.
taskClock() { measure "$@" | cut -d' ' -f1; }

bare=$(taskClock /bin/true)
read -r start startInstructions < <(measure "$data/none/kolvex" "$work/does-not-exist.bin")
smallest=$(ls -Sr "$corpus"/*.* | grep -v 'MANIFEST.tsv$' | head -1)
runs=$((4 * runs))
read -r withDicts withDictsInstructions < <(measure "$data/sample/kolvex" "$smallest")
read -r withoutDicts withoutDictsInstructions < <(measure "$data/none/kolvex" "$smallest")
runs=$((runs / 4))
dicts=$(awk -v a="$withDicts" -v b="$withoutDicts" 'BEGIN { printf "%.3f", a - b }')
dictsInstructions=$(awk -v a="$withDictsInstructions" -v b="$withoutDictsInstructions" \
  'BEGIN { printf "%.3f", a - b }')

printf 'machine: %s cores, %s\n' "$(nproc)" \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
printf 'task-clock ms, mean of %d runs; processors: %s\n' "$runs" "${CPUS:-all}"
printf 'bare process (/bin/true) %.2f ms; the tool'"'"'s start (missing input) %.2f ms, %.3f M user instructions;\n' \
  "$bare" "$start" "$startInstructions"
printf 'reading the sample dictionaries %.2f ms, %.3f M (%s: %.2f ms with, %.2f ms without)\n\n' \
  "$dicts" "$dictsInstructions" "$(basename "$smallest")" "$withDicts" "$withoutDicts"
printf '%-40s %10s %8s %8s %10s\n' file bytes total decode 'M instr'

sumTotal=0 sumDecode=0 sumInstructions=0 count=0
for f in "$corpus"/*; do
  name=$(basename "$f")
  [[ $name == MANIFEST.tsv || $name == README* ]] && continue
  read -r total instructions < <(measure "$data/sample/kolvex" "$f")
  decode=$(awk -v t="$total" -v s="$start" -v d="$dicts" 'BEGIN { printf "%.3f", t - s - d }')
  printf '%-40s %10d %8.2f %8.2f %10.3f\n' "$name" "$(stat -c %s "$f")" "$total" "$decode" \
    "$instructions"
  read -r sumTotal sumDecode sumInstructions < <(awk -v a="$sumTotal" -v c="$sumDecode" \
    -v b="$sumInstructions" -v t="$total" -v e="$decode" -v i="$instructions" \
    'BEGIN { print a + t, c + e, b + i }')
  count=$((count + 1))
done
awk -v n="$count" -v t="$sumTotal" -v d="$dicts" -v e="$sumDecode" -v s="$start" \
  -v i="$sumInstructions" -v si="$startInstructions" -v di="$dictsInstructions" 'BEGIN {
  printf "\n%d files: %.1f ms in all, %.2f ms a file; of it start %.1f%%, dictionaries %.1f%%, decode %.1f%%\n",
    n, t, t / n, 100 * n * s / t, 100 * n * d / t, 100 * e / t
  printf "user instructions: %.1f M in all; of them start %.1f%%, dictionaries %.1f%%, decode %.1f%%\n",
    i, 100 * n * si / i, 100 * n * di / i, 100 * (i - n * si - n * di) / i
}'
rm -rf "$work"
