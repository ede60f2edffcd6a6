#!/usr/bin/env bash
# A change's cost to the real copy run: two builds of the program side by side over the same
# made source (bench/make_bench_source.py), each run starting into an empty Clean folder with
# the page cache dropped. ROUNDS rounds, the two taking turns to go first; the ratio is the
# median of the rounds' ratios (new / base). Runs as root (the page cache is dropped through
# /proc/sys/vm/drop_caches); the Clean folders are made in WORK-DIR (default /var/tmp), so that
# they are on a real drive rather than a memory-backed /tmp.
# Usage: bench/real_run_versions.sh BASE-PROGRAM NEW-PROGRAM [files] [rounds] [work-dir]
#        (defaults: 10000 5 /var/tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?base program}
new=${2:?new program}
files=${3:-10000}
rounds=${4:-5}
for program in "$base" "$new"; do
  [ -x "$program" ] || { echo "not a program: $program" >&2; exit 1; }
done
work=$(mktemp -d "${5:-/var/tmp}/sortwell-versions-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Making $files source files in $work/source ..."
python3 "$root/bench/make_bench_source.py" "$work/source" "$files" 1024 $((2 * 1024 * 1024)) \
  270000 200
du -sh "$work/source" | sed 's/^/Source size: /'

run() {  # label program
  rm -rf "$work/Clean"
  sync
  if ! echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
    echo "cannot drop the page cache (run as root): stopping rather than timing a warm run" >&2
    exit 1
  fi
  local start end
  start=$(date +%s%N)
  if ! "$2" copy "$work/source" "$work/Clean" > "$work/$1.log" 2>&1; then
    echo "$1 failed:" >&2
    tail -5 "$work/$1.log" >&2
    exit 1
  fi
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }' | tee -a "$work/$1.times" |
    sed "s/^/  $1 /;s/\$/ s/"
}

for round in $(seq "$rounds"); do
  echo "Round $round"
  if [ $((round % 2)) -eq 1 ]; then run base "$base"; run new "$new"; else run new "$new"; run base "$base"; fi
done
grep -h "Unique files copied" "$work/new.log" | sed 's/^/new: /'

python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
base = [float(x) for x in open(f"{work}/base.times")]
new = [float(x) for x in open(f"{work}/new.times")]
ratio = statistics.median(n / b for n, b in zip(new, base))
print(f"real run, new / base: {ratio:.3f} (medians {statistics.median(new):.2f} s against "
      f"{statistics.median(base):.2f} s)")
PY
