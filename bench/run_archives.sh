#!/usr/bin/env bash
# Times the whole-input modes, median of RUNS runs each:
#   1. unpacking a generated addon PBO (a config.bin of SIZE_MB, 20 small
#      materials, 2 * SIZE_MB MB of stored data files) against copying its
#      bytes (cp of the PBO) plus decoding its Rap entries as single files,
#      one run of the tool each (target: at most 1.5x);
#   2. a PBO of FILES entries and FILES_MB MB (default 60,000 and 700, in
#      60 folders, written by -pack): its unpack against `tar -x` of a tar
#      of the same files, and -pack of the folder against `tar -c` of it
#      plus `sha1sum` of the tar (targets: at most 1.5x each), with the
#      peak memory of each run of the tool (GNU time, when installed);
#   3. a folder of 1,000 small real configs (the Rap files of the shared
#      corpus up to 64 KB, repeated into 1,000 folders of the scratch area)
#      decoded in one process against 1,000 runs of the tool, one per file
#      (target: at least 5x faster). Skipped without the corpus.
#
#   bench/run_archives.sh [BUILD_DIR] [RUNS] [SIZE_MB]
#   FILES=60000 FILES_MB=700 bench/run_archives.sh ...
#
# BUILD_DIR is a Release build configured with -DBUILD_BENCHMARKS=ON
# (default build/bench); RUNS defaults to 5, SIZE_MB to 50. Everything is
# written below BUILD_DIR/bench-data/archives, which is never committed.
set -euo pipefail

build=$(cd "${1:-build/bench}" && pwd)
runs=${2:-5}
size=${3:-50}
here=$(cd "$(dirname "$0")" && pwd)
corpus=${KOLVEX_SHARED_DIR:-$here/../../shared}/corpus/real
tool=$build/kolvex
generator=$build/bench/kolvex_bench_generate
data=$build/bench-data/archives
[[ -x $tool && -x $generator ]] || { echo "build $build first" >&2; exit 1; }
rm -rf "$data" && mkdir -p "$data"

# Seconds (3 decimals) that the command takes, median of $runs runs; SETUP
# runs before each run, untimed.
median() {
  local setup=$1
  shift
  local times=()
  for ((i = 0; i < runs; i++)); do
    eval "$setup"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'
}

# --- 1. A PBO ---------------------------------------------------------------
"$generator" addon "$size" "$data/gen"
pbo_mb=$(du -m "$data/gen/addon.pbo" | cut -f1)
unpack() { (cd "$data/out" && "$tool" "$data/gen/addon.pbo" </dev/null); }
copyAndDecode() {
  cp "$data/gen/addon.pbo" "$data/out/copy.pbo"
  (cd "$data/out" && for f in "$data"/gen/rap/*; do "$tool" "$f" </dev/null; done)
}
# The stricter baseline: the copy and the config alone, one process start.
copyAndConfig() {
  cp "$data/gen/addon.pbo" "$data/out/copy.pbo"
  (cd "$data/out" && "$tool" "$data/gen/rap/config.bin" </dev/null)
}
fresh='rm -rf "$data/out" && mkdir -p "$data/out" && sync'
t_unpack=$(median "$fresh" unpack)
t_base=$(median "$fresh" copyAndDecode)
t_config=$(median "$fresh" copyAndConfig)
ratio() { echo "$1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
echo "PBO of ${pbo_mb} MB (config.bin of ${size} MB, 20 materials, $((2 * size)) data files):"
echo "  unpack ${t_unpack} s; copy + 21 single decodes ${t_base} s: $(ratio "$t_unpack" "$t_base")x (target <= 1.5x)"
echo "  copy + config.bin alone ${t_config} s: $(ratio "$t_unpack" "$t_config")x"

# --- 2. A PBO of many files, both ways ----------------------------------------
files=${FILES:-60000}
files_mb=${FILES_MB:-700}
many=$data/many
mkdir -p "$many/src" "$many/pack" "$many/tar"
# One random blob cut into equal files, 1,000 to a folder.
head -c "$((files_mb * 1024 * 1024))" /dev/urandom >"$many/blob"
(cd "$many" && split -a 5 -d -n "$files" blob part && rm blob)
(cd "$many" && find . -maxdepth 1 -name 'part*' -printf '%f\n' | while read -r f; do
  n=${f#part}
  d=src/d$((10#$n / 1000))
  mkdir -p "$d"
  mv "$f" "$d/$f.bin"
done)
(cd "$many/pack" && "$tool" ../src -pack </dev/null >/dev/null)
tar -C "$many/src" -cf "$many/files.tar" .
packIt() { (cd "$many/pack" && "$tool" ../src -pack </dev/null); }
tarAndSum() { tar -C "$many/src" -cf "$many/tar/files.tar" . && sha1sum "$many/tar/files.tar"; }
unpackMany() { (cd "$many/out" && "$tool" "$many/pack/src.pbo" </dev/null); }
untar() { tar -C "$many/out" -xf "$many/files.tar"; }
freshMany='rm -rf "$many/out" && mkdir -p "$many/out" && sync'
t_pack=$(median "sync" packIt)
t_tarc=$(median "sync" tarAndSum)
t_unpackMany=$(median "$freshMany" unpackMany)
t_untar=$(median "$freshMany" untar)
# The peak resident memory of one run of the tool (GNU time's %M, in KB).
peak() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M "$tool" "$@" 2>&1 >/dev/null </dev/null | tail -1 | awk '{printf "%.0f MB", $1 / 1024}'
  else
    echo "not measured"
  fi
}
eval "$freshMany"
peak_unpack=$(cd "$many/out" && peak "$many/pack/src.pbo")
peak_pack=$(cd "$many/pack" && peak ../src -pack)
echo "PBO of ${files} entries, ${files_mb} MB:"
echo "  unpack ${t_unpackMany} s; tar -x ${t_untar} s: $(ratio "$t_unpackMany" "$t_untar")x (target <= 1.5x); peak ${peak_unpack}"
echo "  pack ${t_pack} s; tar -c + sha1sum ${t_tarc} s: $(ratio "$t_pack" "$t_tarc")x (target <= 1.5x); peak ${peak_pack}"
rm -rf "$many"

# --- 3. A folder of 1,000 small configs --------------------------------------
if [[ ! -d $corpus ]]; then
  echo "folder: skipped, no corpus at $corpus"
  exit 0
fi
small=()
while IFS= read -r f; do small+=("$f"); done < <(find "$corpus" -maxdepth 1 -type f ! -name MANIFEST.tsv -size -64k | LC_ALL=C sort)
folder=$data/folder
mkdir -p "$folder"
for ((i = 0; i < 1000; i++)); do
  f=${small[$((i % ${#small[@]}))]}
  mkdir -p "$folder/$i"
  cp "$f" "$folder/$i/"
done
inputs=$(find "$folder" -type f | wc -l)
clean='find "$folder" -name "*.cpp" -delete; find "$folder" -name "*.hpp" -delete'
oneProcess() { "$tool" "$folder" </dev/null; }
manyRuns() {
  for d in "$folder"/*/; do
    (cd "$d" && for f in *; do "$tool" "$f" </dev/null; done)
  done
}
t_one=$(median "$clean" oneProcess)
t_many=$(median "$clean" manyRuns)
echo "folder of ${inputs} small real configs (${#small[@]} distinct, up to 64 KB):"
echo "  one process ${t_one} s; ${inputs} runs ${t_many} s: $(ratio "$t_many" "$t_one")x faster (target >= 5x)"
