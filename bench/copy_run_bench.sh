#!/usr/bin/env bash
# The copy run against plain tools over the same source, side by side, medians of ROUNDS rounds.
#   dry run         vs sha256sum + md5sum over the same warm files (each tool reads every file
#                      from the page cache once), and vs openssl dgst -md5 alone
#   real run        vs the hand-made verified copy: cp -a, sync, page cache dropped, sha256sum
#                      of every copy (both start with the page cache dropped; needs root)
#   unchanged re-run vs rsync -a into a copy that is already in sync (each after one untimed
#                      re-run of its own)
#   100,000 small files: dry-run time per file against 10,000 of the same sizes, peak memory,
#                      and what 1,000,000 would take
# The main source: FILES files of 1 KB to 2 MB (about 270 KB each, 2.7 GB for 10,000), about 20%
# exact duplicates.
# Usage: bench/copy_run_bench.sh [build-dir] [files] [rounds] [small-files]
#        (defaults: build 10000 3 100000; "build 2000 1 20000" is a quick look)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
files=${2:-10000}
rounds=${3:-3}
small=${4:-100000}
sortwell=$build/app/cli/sortwell
work=$(mktemp -d /tmp/sortwell-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

make_source() {  # folder files min max mean per-folder
  python3 - "$@" <<'PY'
import os, random, sys
root, count, low, high, mean, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
random.seed(7)
made = []
for i in range(count):
    folder = os.path.join(root, f"folder{i // per:04d}")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"IMG_{i:06d}.JPG")
    if made and random.random() < 0.2:
        data = open(random.choice(made), "rb").read()  # an exact duplicate
    else:
        size = int(min(high, max(low, random.expovariate(1 / mean))))
        data = os.urandom(size)
        made.append(path)
    with open(path, "wb") as out:
        out.write(data)
PY
}

drop_caches() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 > /proc/sys/vm/drop_caches; fi
}

# Runs a command, appends its seconds to $work/<label>.times and its peak memory (KB) to
# $work/<label>.peaks. Seconds from the nanosecond clock: time(1) gives hundredths only, too
# coarse for a re-run of a fraction of a second.
measure() {
  local label=$1; shift
  local start end secs peak
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time.txt" "$@" > "$work/$label.log" 2>&1
  end=$(date +%s%N)
  read -r peak < "$work/time.txt"
  secs=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  echo "$secs" >> "$work/$label.times"
  echo "$peak" >> "$work/$label.peaks"
  printf '  %-20s %8.3f s   peak %7d KB\n' "$label" "$secs" "$peak"
}

echo "Making $files source files in $work/source ..."
make_source "$work/source" "$files" 1024 $((2 * 1024 * 1024)) 270000 200
du -sh "$work/source" | sed 's/^/Source size: /'
hash_tools="find '$work/source' -type f -print0 | xargs -0 sha256sum > /dev/null && find '$work/source' -type f -print0 | xargs -0 md5sum > /dev/null"
openssl_md5="find '$work/source' -type f -print0 | xargs -0 openssl dgst -md5 > /dev/null"
verified_copy="cp -a '$work/source' '$work/cp-copy' && sync && { [ -w /proc/sys/vm/drop_caches ] && echo 3 > /proc/sys/vm/drop_caches || true; } && find '$work/cp-copy' -type f -print0 | xargs -0 sha256sum > /dev/null"

for round in $(seq "$rounds"); do
  echo "Round $round"
  rm -rf "$work/Clean" "$work/cp-copy" "$work/rsync-copy"
  cat "$work/source"/*/* > /dev/null  # the same warm page cache for the dry run and its rivals
  measure hash_tools bash -c "$hash_tools"
  measure openssl_md5 bash -c "$openssl_md5"
  measure dry_run "$sortwell" copy --dry-run "$work/source" "$work/Clean"
  rm -rf "$work/Clean"  # the real run reads everything itself
  drop_caches
  measure real_run "$sortwell" copy "$work/source" "$work/Clean"
  drop_caches
  measure verified_copy bash -c "$verified_copy"
  rsync -a "$work/source/" "$work/rsync-copy/"
  # Each re-run is timed after one untimed re-run of its own, with the copies' writing over:
  # both start with their target's metadata as warm as an unchanged re-run leaves it.
  sync
  "$sortwell" copy "$work/source" "$work/Clean" > /dev/null 2>&1
  rsync -a "$work/source/" "$work/rsync-copy/"
  measure rerun "$sortwell" copy "$work/source" "$work/Clean"
  measure rsync_again rsync -a "$work/source/" "$work/rsync-copy/"
done
grep -h "Fingerprints reused" "$work/rerun.log" | sed 's/^/unchanged re-run: /'

echo "Making 10,000 and $small small files (1 to 16 KB) ..."
make_source "$work/small10k" 10000 1024 16384 6000 20
make_source "$work/small" "$small" 1024 16384 6000 20
for round in $(seq "$rounds"); do
  echo "Round $round (small files)"
  rm -rf "$work/Clean10k" "$work/CleanBig"
  cat "$work/small10k"/*/* > /dev/null
  measure small_10k "$sortwell" copy --dry-run "$work/small10k" "$work/Clean10k"
  find "$work/small" -type f -print0 | xargs -0 cat > /dev/null
  measure small_big "$sortwell" copy --dry-run "$work/small" "$work/CleanBig"
done

python3 - "$work" "$small" <<'PY'
import statistics, sys
work, small = sys.argv[1], int(sys.argv[2])
def med(label, kind="times"):
    return statistics.median(float(x) for x in open(f"{work}/{label}.{kind}"))
def peak(label):
    return max(float(x) for x in open(f"{work}/{label}.peaks")) / 1024
dry, tools, md5 = med("dry_run"), med("hash_tools"), med("openssl_md5")
real, verified = med("real_run"), med("verified_copy")
rerun, rsync = med("rerun"), med("rsync_again")
s10k, sbig = med("small_10k"), med("small_big")
per10k, perbig = s10k / 10000 * 1000, sbig / small * 1000
print("Medians:")
print(f"dry run / (sha256sum + md5sum):   {dry / tools:.2f}  (goal <= 0.40)")
print(f"dry run / openssl dgst -md5:      {dry / md5:.2f}  (about 0.75 expected at the goal)")
print(f"real run / verified cp + sha256:  {real / verified:.2f}  (goal <= 1.2)")
print(f"unchanged re-run / rsync -a:      {rerun / rsync:.2f}  ({rerun:.3f} s against {rsync:.3f} s; goal <= 2)")
print(f"small files, ms per file:         {per10k:.3f} at 10,000, {perbig:.3f} at {small:,} "
      f"(ratio {perbig / per10k:.2f}, goal <= 1.3)")
print(f"peak memory: {peak('small_big'):.1f} MB at {small:,} small files, "
      f"{max(peak('dry_run'), peak('real_run'), peak('rerun')):.1f} MB for the main source "
      "(goal < 100 MB)")
if small >= 100000:
    million = perbig * 1_000_000 / 1000
    grow = (peak("small_big") - peak("small_10k")) / (small - 10000)
    print(f"1,000,000 small files on paper: {million / 60:.0f} min, "
          f"{peak('small_big') + grow * (1_000_000 - small):.0f} MB peak")
PY
