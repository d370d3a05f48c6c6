#!/usr/bin/env bash
# Times the whole tool on generated configs of 10, 100 and 500 MB against the
# time to read the same input and write an output of the same size (cat and
# head -c), median of RUNS runs each, and prints the ratios, the peak memory
# against input + output, and the cost per MB.
#
#   bench/run_tool.sh [BUILD_DIR] [RUNS] [SIZES]
#
# When the real corpus (../shared/corpus/real beside the repository) is
# present, it also times the tool on each of its Rap files and on all of
# them one after the other.
#
# With CPUS set (a list for taskset, e.g. CPUS=0-1), every timed command
# runs on those processors only, as on a machine that has that many; the
# tool then starts as many threads as it would there.
#
# BUILD_DIR is a Release build configured with -DBUILD_BENCHMARKS=ON
# (default build/bench); RUNS defaults to 5; SIZES to "10 100 500". The
# inputs and outputs go to BUILD_DIR/bench-data, which is never committed.
set -euo pipefail

build=$(cd "${1:-build/bench}" && pwd)
runs=${2:-5}
sizes=${3:-10 100 500}
generator=$build/bench/kolvex_bench_generate
data=$build/bench-data
work=$data/work
mkdir -p "$work"

[[ -x $build/kolvex && -x $generator ]] || {
  echo "build $build first (cmake --build $build)" >&2
  exit 1
}

# Three copies of the tool: beside the sample dictionaries, beside none, and
# beside a type dictionary of 5,000 sections (and a large comment one). The
# tool looks for its dictionaries beside the executable.
mkdir -p "$data/sample" "$data/none" "$data/large"
cp "$build/kolvex" "$data/sample/kolvex"
cp "$build/rapTypes.txt" "$build/rapComments.txt" "$data/sample/"
cp "$build/kolvex" "$data/none/kolvex"
cp "$build/kolvex" "$data/large/kolvex"
[[ -f $data/large/rapTypes.txt ]] || "$generator" types 5000 "$data/large/rapTypes.txt"
[[ -f $data/large/rapComments.txt ]] || "$generator" comments 5000 "$data/large/rapComments.txt"

for size in $sizes; do
  [[ -f $data/config$size.bin ]] || "$generator" config "$size" "$data/config$size.bin"
done

# Runs "$@" RUNS times under /usr/bin/time -v, removing the outputs before
# each run; prints "median_seconds median_max_rss_kb".
measure() {
  local times=() rss=() log=$data/time.log
  for ((i = 0; i < runs; ++i)); do
    rm -f "$work"/*.cpp "$work"/copy.out
    (cd "$work" && /usr/bin/time -v -o "$log" ${CPUS:+taskset -c "$CPUS"} "$@" >/dev/null)
    local wall
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
    times+=("$(awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }' <<<"$wall")")
    rss+=("$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")")
  done
  local t r
  t=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  r=$(printf '%s\n' "${rss[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  echo "$t $r"
}

printf 'machine: %s cores, %s, %s memory\n' "$(nproc)" \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)" \
  "$(free -h | awk '/^Mem:/ { print $2 }')"
printf 'median of %d runs; times in seconds, memory in MB\n' "$runs"
printf 'processors: %s\n\n' "${CPUS:-all}"
printf '%-6s %9s %9s %8s %8s %7s %7s %8s %8s %9s %9s %8s\n' \
  size in out copy tool ratio s/MB dict5000 d/none rss in+out+32 rss-ok

# The size of the output the tool at "$1" writes for "$2".
outputSize() {
  rm -f "$work"/*.cpp
  (cd "$work" && "$1" "$2" >/dev/null)
  stat -c %s "$work/$(basename "${2%.*}").cpp"
}

declare -A perMb
for size in $sizes; do
  input=$data/config$size.bin
  inBytes=$(stat -c %s "$input")
  # The outputs' sizes, for the copy baselines: the annotated outputs are
  # longer than the plain one, and each is measured against its own.
  outBytes=$(outputSize "$data/sample/kolvex" "$input")
  noneBytes=$(outputSize "$data/none/kolvex" "$input")
  largeBytes=$(outputSize "$data/large/kolvex" "$input")

  read -r copyTime _ < <(measure sh -c "cat '$input' >/dev/null && head -c $outBytes /dev/zero >copy.out")
  read -r toolTime toolRss < <(measure "$data/sample/kolvex" "$input")
  read -r noneCopy _ < <(measure sh -c "cat '$input' >/dev/null && head -c $noneBytes /dev/zero >copy.out")
  read -r noneTime _ < <(measure "$data/none/kolvex" "$input")
  read -r largeCopy _ < <(measure sh -c "cat '$input' >/dev/null && head -c $largeBytes /dev/zero >copy.out")
  read -r largeTime _ < <(measure "$data/large/kolvex" "$input")

  awk -v size="$size" -v inb="$inBytes" -v out="$outBytes" -v copy="$copyTime" -v tool="$toolTime" \
    -v none="$noneTime" -v large="$largeTime" -v rss="$toolRss" 'BEGIN {
      mb = 1048576
      limit = (inb + out) / mb + 32
      printf "%-6s %9.1f %9.1f %8.3f %8.3f %7.2f %7.4f %8.3f %8.2f %9.1f %9.1f %8s\n",
        size, inb / mb, out / mb, copy, tool, tool / copy, tool / (inb / mb), large,
        tool / none, rss / 1024, limit, (rss / 1024 <= limit ? "yes" : "NO")
    }'
  perMb[$size]=$(awk -v t="$toolTime" -v inb="$inBytes" 'BEGIN { print t / (inb / 1048576) }')
  # The dictionaries' cost, each run against the copy of its own output.
  awk -v c="$copyTime" -v t="$toolTime" -v nc="$noneCopy" -v n="$noneTime" -v lc="$largeCopy" \
    -v l="$largeTime" -v nb="$noneBytes" -v lb="$largeBytes" 'BEGIN {
      mb = 1048576
      printf "       no dictionaries: %.3f s, %.1f MB out, copy %.3f s, ratio %.2f\n", n, nb / mb, nc, n / nc
      printf "       5,000 sections:  %.3f s, %.1f MB out, copy %.3f s, ratio %.2f\n", l, lb / mb, lc, l / lc
      printf "       dictionaries against none, each against its copy: sample %.2f, 5,000 sections %.2f\n",
        (t / c) / (n / nc), (l / lc) / (n / nc)
    }'
  # The tool's own input and output path with no decode between (the input
  # read whole as the tool reads it, the text held and written as the main
  # output is, on one thread after the read): on one processor what the tool
  # takes beyond it is the decode's; on more the tool's workers overlap the
  # held text's pages, which this one thread does not.
  if [[ -x $build/bench/kolvex_bench_held_floor ]]; then
    read -r heldTime _ < <(measure "$build/bench/kolvex_bench_held_floor" "$input" "$outBytes" held.out)
    # And with the text written as it is made instead of held.
    read -r streamedTime _ < <(measure "$build/bench/kolvex_bench_held_floor" "$input" "$outBytes" held.out streamed)
    awk -v h="$heldTime" -v s="$streamedTime" -v c="$copyTime" -v t="$toolTime" 'BEGIN {
      printf "       input and output path alone: %.3f s, %.2fx the copy; the tool %+.3f s beside it\n", h, h / c, t - h
      printf "       the same with the text not held: %.3f s, %.2fx the copy\n", s, s / c
    }'
  fi
done

if [[ -n ${perMb[10]:-} && -n ${perMb[500]:-} ]]; then
  awk -v a="${perMb[10]}" -v b="${perMb[500]}" 'BEGIN {
    printf "\nper-MB cost 10 MB: %.4f s, 500 MB: %.4f s, 500/10 = %.2f (target within 0.80-1.20)\n", a, b, b / a
  }'
fi
corpus=$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus/real
if [[ -d $corpus ]]; then
  echo
  echo "real corpus ($corpus), sample dictionaries, median of $runs runs:"
  files=()
  for f in "$corpus"/*; do
    [[ $(basename "$f") == MANIFEST.tsv ]] && continue
    files+=("$f")
  done
  total=0
  for f in "${files[@]}"; do total=$((total + $(stat -c %s "$f"))); done
  read -r allTime allRss < <(measure sh -c 'for f; do "$0" "$f"; done' "$data/sample/kolvex" "${files[@]}")
  largest=$(ls -S "${files[@]}" | head -1)
  read -r bigTime bigRss < <(measure "$data/sample/kolvex" "$largest")
  awk -v n="${#files[@]}" -v total="$total" -v t="$allTime" -v big="$(basename "$largest")" \
    -v bigSize="$(stat -c %s "$largest")" -v bt="$bigTime" -v br="$bigRss" 'BEGIN {
      printf "  %d files, %.2f MB: %.3f s in all (one process each)\n", n, total / 1048576, t
      printf "  largest, %s (%.2f MB): %.3f s, peak %.1f MB\n", big, bigSize / 1048576, bt, br / 1024
    }'
else
  echo
  echo "real corpus not present: skipped"
fi

echo
echo "columns: copy = cat input + head -c output size; ratio = tool/copy (target <= 3);"
echo "dict5000 = the tool beside a 5,000-section rapTypes.txt; d/none = sample dictionaries"
echo "against none; rss = peak memory of the tool with the sample dictionaries."
