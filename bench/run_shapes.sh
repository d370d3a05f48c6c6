#!/usr/bin/env bash
# Times the whole tool on the shapes of kolvex_bench_shapes and the 100 MB
# generated config, against the copy of the same run (cat of the input plus
# head -c of an output of the same size): on all processors and on one
# (taskset -c 0), median of RUNS runs each, the runs of each command taking
# turns so that the machine's load falls on all of them alike. With a
# second build, its tool is timed in the same turns (before and after).
#
#   bench/run_shapes.sh BUILD_DIR [RUNS] [OTHER_BUILD_DIR]
#
# BUILD_DIR is a Release build with -DBUILD_BENCHMARKS=ON; its generators
# make the inputs, into BUILD_DIR/bench-data/shapes (never committed).
# Prints one line per shape: input and output MB, the copy, each tool on
# all processors and on one, ratios to the copy, peak memory in MB.
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
other=${3:+$(cd "$3" && pwd)}
data=$build/bench-data/shapes
work=$data/work
mkdir -p "$work"
all=0-$(($(nproc) - 1))

shapes=(config:100 groups:100 mission:50 mission:110 big:100 tiny:1200000 back:3000 held:40
  huge:6 mixed:2000)
for shape in "${shapes[@]}"; do
  kind=${shape%%:*} number=${shape#*:}
  input=$data/$kind$number.bin
  [[ -s $input ]] && continue
  if [[ $kind == config ]]; then
    "$build/bench/kolvex_bench_generate" config "$number" "$input" >/dev/null
  else
    "$build/bench/kolvex_bench_shapes" "$kind" "$number" "$input"
  fi
done

# One timed run of "$@" in the work folder on processors $cpus; prints
# "seconds max_rss_kb" (the wall clock to the nanosecond: time's own is
# to 10 ms, a tenth of a copy here).
timed() {
  local cpus=$1 log=$data/time.log start end
  shift
  rm -f "$work"/*.cpp "$work"/*.hpp "$work"/copy.out
  start=$(date +%s%N)
  (cd "$work" && /usr/bin/time -f '%M' -o "$log" taskset -c "$cpus" "$@" >/dev/null 2>&1) || true
  end=$(date +%s%N)
  # time puts "Command exited with non-zero status N" before the figure of
  # a run that exits 1 (a shape whose decode tells a fault).
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(tail -n 1 "$log")"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%-14s %7s %7s %6s %6s %6s %6s %6s' shape inMB outMB copy all one all/cp one/cp
[[ -n $other ]] && printf ' %6s %6s %6s %6s' b.all b.one b.a/cp b.o/cp
printf ' %7s\n' rssMB
for shape in "${shapes[@]}"; do
  kind=${shape%%:*} number=${shape#*:}
  input=$data/$kind$number.bin
  rm -f "$work"/*.cpp
  (cd "$work" && "$build/kolvex" "$input" >/dev/null 2>&1) || true
  out=$(stat -c %s "$work/$kind$number.cpp")
  copy=() tall=() tone=() ball=() bone=() rss=()
  for ((i = 0; i < runs; ++i)); do
    copy+=("$(timed "$all" sh -c "cat '$input' >/dev/null; head -c $out /dev/zero >copy.out" | cut -d' ' -f1)")
    read -r t r < <(timed "$all" "$build/kolvex" "$input")
    tall+=("$t") rss+=("$r")
    tone+=("$(timed 0 "$build/kolvex" "$input" | cut -d' ' -f1)")
    if [[ -n $other ]]; then
      ball+=("$(timed "$all" "$other/kolvex" "$input" | cut -d' ' -f1)")
      bone+=("$(timed 0 "$other/kolvex" "$input" | cut -d' ' -f1)")
    fi
  done
  c=$(printf '%s\n' "${copy[@]}" | median)
  a=$(printf '%s\n' "${tall[@]}" | median)
  o=$(printf '%s\n' "${tone[@]}" | median)
  m=$(printf '%s\n' "${rss[@]}" | median)
  printf '%-14s %7.1f %7.1f %6.2f %6.2f %6.2f %6.2f %6.2f' "$kind $number" \
    "$(echo "$(stat -L -c %s "$input") / 1048576" | bc -l)" "$(echo "$out / 1048576" | bc -l)" \
    "$c" "$a" "$o" "$(echo "$a / $c" | bc -l)" "$(echo "$o / $c" | bc -l)"
  if [[ -n $other ]]; then
    ba=$(printf '%s\n' "${ball[@]}" | median)
    bo=$(printf '%s\n' "${bone[@]}" | median)
    printf ' %6.2f %6.2f %6.2f %6.2f' "$ba" "$bo" "$(echo "$ba / $c" | bc -l)" "$(echo "$bo / $c" | bc -l)"
  fi
  printf ' %7.1f\n' "$(echo "$m / 1024" | bc -l)"
done
