#!/usr/bin/env bash
# Runs the decode fuzzer for a bounded time over a scratch copy of the seed
# corpus and the past findings. Fails on any finding, which is left in the
# findings folder; copy it into tests/fuzz/regressions/ and fix the fault.
#
#   tests/fuzz/run.sh FUZZER [SECONDS] [WORK_DIR] [SEEDS...]
#
# SEEDS default to the decode fuzzer's corpus and past findings.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fuzzer="$1"
seconds="${2:-120}"
work="${3:-$(dirname "$fuzzer")/fuzz-work}"
shift $(($# < 3 ? $# : 3))
seeds=("$@")
((${#seeds[@]} > 0)) || seeds=("$here/corpus" "$here/regressions")

mkdir -p "$work/corpus" "$work/findings"
log="$work/fuzz.log"
# The first folder receives the inputs that reach new code; the checked-in
# seeds stay as they are.
if "$fuzzer" "$work/corpus" "${seeds[@]}" \
    -dict="${FUZZ_DICT:-$here/rap.dict}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/findings/" >"$log" 2>&1; then
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)"
  echo "fuzz: no finding in ${seconds} s (${runs:-?} runs, ${cov:-cov: ?})"
else
  status=$?
  tail -n 60 "$log"
  echo "fuzz: FINDING (exit $status); inputs in $work/findings/:"
  ls -1 "$work/findings/"
  exit 1
fi
