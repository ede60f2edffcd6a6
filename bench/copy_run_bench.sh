#!/usr/bin/env bash
# The copy run against the best plain tools can do over the same source, side by side. Each
# comparison runs ROUNDS rounds, the two sides taking turns to go first, and its ratio is the
# median of the per-round ratios.
#   dry run          vs the machine's limit (build/bench/hash_limit: every file read once in
#                       1 MiB reads, MD5 and SHA-256 through OpenSSL, one thread per core), both
#                       over a warm page cache; and, as a second line, vs coreutils'
#                       sha256sum + md5sum
#   real run         vs the hand-made verified copy: the SHA-256 of every source file, cp -a,
#                       sync, page cache dropped, the SHA-256 of every copy, and the two lists
#                       compared (both start with the page cache dropped)
#   unchanged re-run vs rsync -a into a copy that is already in sync (each after one untimed
#                       re-run of its own)
#   small files      dry-run time per file at 10,000 and at SMALL small files, less the time
#                       the program takes over an empty source; peak memory
# The page cache is dropped through /proc/sys/vm/drop_caches, so this runs as root; when it
# cannot be dropped the benchmark stops rather than time a warm run as a cold one.
# The main source: FILES files of 1 KB to 2 MB (about 270 KB each, 2.7 GB for 10,000), about 20%
# exact duplicates.
# Usage: bench/copy_run_bench.sh [build-dir] [files] [rounds] [small-files]
#        (defaults: build 10000 5 100000; "build 2000 3 20000" is a quick look)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
files=${2:-10000}
rounds=${3:-5}
small=${4:-100000}
sortwell=$build/app/cli/sortwell
limit=$build/bench/hash_limit
for program in "$sortwell" "$limit"; do
  [ -x "$program" ] || { echo "not built: $program" >&2; exit 1; }
done
work=$(mktemp -d /tmp/sortwell-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

make_source() {  # folder files min max mean per-folder
  python3 "$root/bench/make_bench_source.py" "$@"
}

# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
export -f drop_caches

warm() {  # every file of a folder in the page cache
  find "$1" -type f -print0 | xargs -0 cat > /dev/null
}

echo "Making $files source files in $work/source ..."
make_source "$work/source" "$files" 1024 $((2 * 1024 * 1024)) 270000 200
du -sh "$work/source" | sed 's/^/Source size: /'
mkdir -p "$work/empty"

# The hand-made verified copy, in the order a careful person would: the sources' SHA-256 first,
# then the copy forced to the drive, the cache dropped, and every copy read back and compared.
cat > "$work/verified_copy.sh" <<EOF
set -euo pipefail
"$limit" --sha256 "$work/source" > "$work/source.sums"
cp -a "$work/source" "$work/cp-copy"
sync
drop_caches
"$limit" --sha256 "$work/cp-copy" > "$work/copy.sums"
cmp -s "$work/source.sums" "$work/copy.sums"
EOF

dry_side() {
  rm -rf "$work/Clean"
  measure dry_run "$sortwell" copy --dry-run "$work/source" "$work/Clean"
}
limit_side() { measure limit "$limit" "$work/source"; }
coreutils_side() {
  measure coreutils bash -c "find '$work/source' -type f -print0 | xargs -0 sha256sum > /dev/null &&
    find '$work/source' -type f -print0 | xargs -0 md5sum > /dev/null"
}
real_side() {
  rm -rf "$work/Clean"
  drop_caches
  measure real_run "$sortwell" copy "$work/source" "$work/Clean"
}
verified_side() {
  rm -rf "$work/cp-copy"
  drop_caches
  measure verified_copy bash "$work/verified_copy.sh"
}
# Each re-run is timed after one untimed re-run of its own, with the copies' writing over: both
# start with their target's metadata as warm as an unchanged re-run leaves it.
rerun_side() {
  "$sortwell" copy "$work/source" "$work/Clean" > /dev/null 2>&1
  measure rerun "$sortwell" copy "$work/source" "$work/Clean"
}
rsync_side() {
  rsync -a "$work/source/" "$work/rsync-copy/"
  measure rsync_again rsync -a "$work/source/" "$work/rsync-copy/"
}
startup_side() {
  rm -rf "$work/CleanEmpty"
  measure startup "$sortwell" copy --dry-run "$work/empty" "$work/CleanEmpty"
}

for round in $(seq "$rounds"); do
  echo "Round $round"
  warm "$work/source"  # the same warm page cache for the dry run and its rivals
  both "$round" dry_side limit_side
  both "$round" dry_side coreutils_side
  both "$round" real_side verified_side
  rm -rf "$work/rsync-copy"
  rsync -a "$work/source/" "$work/rsync-copy/"
  sync
  both "$round" rerun_side rsync_side
done
grep -h "Fingerprints reused" "$work/rerun.log" | sed 's/^/unchanged re-run: /' || true

echo "Making 10,000 and $small small files (1 to 16 KB) ..."
make_source "$work/small10k" 10000 1024 16384 6000 20
make_source "$work/small" "$small" 1024 16384 6000 20
for round in $(seq "$rounds"); do
  echo "Round $round (small files)"
  startup_side
  rm -rf "$work/Clean10k" "$work/CleanBig"
  warm "$work/small10k"
  measure small_10k "$sortwell" copy --dry-run "$work/small10k" "$work/Clean10k"
  warm "$work/small"
  measure small_big "$sortwell" copy --dry-run "$work/small" "$work/CleanBig"
done

python3 - "$work" "$small" <<'PY'
import statistics, sys
work, small = sys.argv[1], int(sys.argv[2])
def times(label):
    return [float(x) for x in open(f"{work}/{label}.times")]
def ratio(a, b):  # the median of the rounds' ratios; the dry run ran twice a round
    return statistics.median(x / y for x, y in zip(times(a), times(b)))
def med(label):
    return statistics.median(times(label))
def peak(label):
    return max(float(x) for x in open(f"{work}/{label}.peaks")) / 1024
dry = times("dry_run")
limit, core = times("limit"), times("coreutils")
to_limit = statistics.median(d / l for d, l in zip(dry[0::2], limit))
to_core = statistics.median(d / c for d, c in zip(dry[1::2], core))
startup = med("startup")
per10k = (med("small_10k") - startup) / 10000 * 1000
perbig = (med("small_big") - startup) / small * 1000
print("Medians of the per-round ratios:")
print(f"dry run / limit (MD5+SHA-256, all cores):  {to_limit:.3f}  "
      f"({statistics.median(dry[0::2]):.3f} s against {med('limit'):.3f} s; goal <= 1.05)")
print(f"dry run / sha256sum + md5sum:             {to_core:.3f}  "
      f"(against {med('coreutils'):.3f} s; one core, no SHA instructions)")
print(f"real run / hand-made verified copy:       {ratio('real_run', 'verified_copy'):.3f}  "
      f"({med('real_run'):.3f} s against {med('verified_copy'):.3f} s; goal <= 1.1)")
print(f"unchanged re-run / rsync -a:              {ratio('rerun', 'rsync_again'):.3f}  "
      f"({med('rerun'):.3f} s against {med('rsync_again'):.3f} s; goal <= 1.5)")
print(f"start-up over an empty source:            {startup * 1000:.1f} ms")
print(f"small files, ms per file less start-up:   {per10k:.3f} at 10,000, {perbig:.3f} at "
      f"{small:,} (ratio {perbig / per10k:.2f}, goal <= 1.3)")
print(f"peak memory: {peak('small_big'):.1f} MB at {small:,} small files, "
      f"{max(peak('dry_run'), peak('real_run'), peak('rerun')):.1f} MB for the main source "
      "(goal < 100 MB)")
if small >= 100000:
    million = perbig * 1_000_000 / 1000
    grow = (peak("small_big") - peak("small_10k")) / (small - 10000)
    print(f"1,000,000 small files on paper: {million / 60:.0f} min, "
          f"{peak('small_big') + grow * (1_000_000 - small):.0f} MB peak")
PY
