#!/usr/bin/env bash
# Times -json against the config text on a generated config (100 MB by
# default): the two runs alternate, RUNS times each, on one processor and on
# all, and the medians and their ratio are printed (the target: JSON at
# most 1.2 times the text's time).
#
#   bench/run_json.sh [BUILD_DIR] [RUNS] [SIZE_MB]
#
# BUILD_DIR is a Release build configured with -DBUILD_BENCHMARKS=ON
# (default build/bench); RUNS defaults to 9. The input and outputs go to
# BUILD_DIR/bench-data, which is never committed.
set -euo pipefail

build=$(cd "${1:-build/bench}" && pwd)
runs=${2:-9}
size=${3:-100}
generator=$build/bench/kolvex_bench_generate
data=$build/bench-data
work=$data/json-work
mkdir -p "$work"
[[ -x $build/kolvex && -x $generator ]] || {
  echo "build $build first (cmake --build $build)" >&2
  exit 1
}
input=$data/config$size.bin
[[ -f $input ]] || "$generator" config "$size" "$input" >/dev/null

# Seconds of one run, the output removed first so that every run creates it.
timeRun() {
  rm -f "$work"/config"$size".*
  local start end
  start=$(date +%s.%N)
  (cd "$work" && "$@" >/dev/null)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

first=$(taskset -pc $$ | sed -E 's/.*: ([0-9]+).*/\1/')
for where in one all; do
  prefix=()
  [[ $where == one ]] && prefix=(taskset -c "$first")
  text=() json=()
  for ((i = 0; i < runs; i++)); do
    text+=("$(timeRun "${prefix[@]}" "$build/kolvex" "$input")")
    json+=("$(timeRun "${prefix[@]}" "$build/kolvex" "$input" -json)")
  done
  t=$(printf '%s\n' "${text[@]}" | median)
  j=$(printf '%s\n' "${json[@]}" | median)
  printf '%-4s processor(s): text %.3f s, json %.3f s, json/text %.2f\n' "$where" "$t" "$j" \
    "$(echo "$j / $t" | bc -l)"
done
