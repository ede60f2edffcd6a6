#!/usr/bin/env bash
# The copy run against plain tools over the same source, side by side in one go:
#   a dry run, a real run, and a second real run with nothing new,
#   against sha256sum + md5sum over the same files, and cp -r of the source.
# The source: 10,000 files of 1 KB to 2 MB, about 2 GB, about 20% exact duplicates.
# Usage: bench/copy_run_bench.sh [build-dir] [files]   (defaults: build, 10000)
# Goals: dry run <= 0.6 x (sha256sum + md5sum); second real run reads no source file to the end
# (every file reused) and takes <= 0.1 x the dry run; peak memory under 100 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
files=${2:-10000}
sortwell=$build/app/cli/sortwell
work=$(mktemp -d /tmp/sortwell-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "Making $files source files in $work/source ..."
python3 - "$work/source" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
made = []
for i in range(count):
    folder = os.path.join(root, f"folder{i // 200:03d}")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"IMG_{i:05d}.JPG")
    if made and random.random() < 0.2:
        data = open(random.choice(made), "rb").read()  # an exact duplicate
    else:
        # Sizes spread between 1 KB and 2 MB, about 200 KB on average.
        size = int(min(2 * 1024 * 1024, max(1024, random.expovariate(1 / 200_000))))
        data = os.urandom(size)
        made.append(path)
    with open(path, "wb") as out:
        out.write(data)
PY
du -sh "$work/source" | sed 's/^/Source size: /'

# Seconds and peak resident memory (KB) of one command.
measure() {
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/$label.log" 2>&1
  read -r secs peak < "$work/time.txt"
  eval "${label}_secs=$secs; ${label}_peak=$peak"
  printf '%-22s %8.2f s   peak %6d KB\n' "$label" "$secs" "$peak"
}

cat "$work/source"/*/* > /dev/null  # the same warm page cache for every contender
measure hash_tools bash -c "find '$work/source' -type f -print0 | xargs -0 sha256sum > /dev/null && find '$work/source' -type f -print0 | xargs -0 md5sum > /dev/null"
measure cp_r cp -r "$work/source" "$work/cp-copy"
rm -rf "$work/cp-copy"
measure dry_run "$sortwell" copy --dry-run "$work/source" "$work/Clean"
rm -f "$work/Clean/Reports/fingerprint_cache.sqlite"  # the real run must read everything itself
measure real_run "$sortwell" copy "$work/source" "$work/Clean"
measure second_run "$sortwell" copy "$work/source" "$work/Clean"
grep -h "Fingerprints reused" "$work/second_run.log" | sed 's/^/second run: /'

python3 - <<PY
dry, tools, cp, real, second = $dry_run_secs, $hash_tools_secs, $cp_r_secs, $real_run_secs, $second_run_secs
peak = max($dry_run_peak, $real_run_peak, $second_run_peak) / 1024
print(f"dry run / (sha256sum + md5sum): {dry / tools:.2f}  (goal <= 0.60)")
print(f"real run / cp -r:               {real / cp:.2f}")
print(f"second run / dry run:           {second / dry:.3f}  (goal <= 0.10)")
print(f"peak memory of the runs:        {peak:.1f} MB  (goal < 100 MB)")
PY
