#!/usr/bin/env bash
# The copy run at scale: many small files (1 to 16 KB, a tenth of them exact duplicates), in one
# flat folder as a phone's camera folder holds them, and spread over folders. Each run starts
# with the page cache dropped (needs root) and is timed with its peak memory.
#   flat folders      real run, 100,000 files in one folder: time per file against 10,000 in one
#                     folder and against 100,000 in 1,000 folders (goal <= 1.2 each)
#   verified copy     real run, 100,000 files in 1,000 folders, against the hand-made verified
#                     copy: sha256sum of the sources, cp -a, sync, caches dropped, sha256sum -c
#                     of the copies (goal <= 1.3)
#   a million files   in 50,000 folders: dry run and real run, time per file against 100,000 in
#                     5,000 folders (goal <= 1.2 each), peak memory (goals 40 MB and 60 MB); the
#                     unchanged re-run against rsync -a over a synced copy (goal <= 1.5); and the
#                     sizes of the index, the memory and the reports
# Sources are made by make_scale_source.py beside this script in a temporary folder under
# $SORTWELL_BENCH_DIR (default /tmp) and removed at the end; the million files take about
# 12 GB three times over (source, Clean folder, rsync copy).
# Usage: bench/scale_bench.sh [build-dir] [million]
#        (defaults: build 1000000; "build 200000" is a quicker look at the last rows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
million=${2:-1000000}
sortwell=$build/app/cli/sortwell
work=$(mktemp -d "${SORTWELL_BENCH_DIR:-/tmp}/sortwell-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT

drop_caches() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 > /proc/sys/vm/drop_caches; fi
}

# measure label command...: the caches dropped, then the command timed; seconds and peak KB
# go to $work/<label>.result.
measure() {
  local label=$1; shift
  drop_caches
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time.txt" "$@" > "$work/$label.log" 2>&1
  end=$(date +%s%N)
  local secs peak
  secs=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  read -r peak < "$work/time.txt"
  echo "$secs $peak" > "$work/$label.result"
  printf '  %-22s %9.2f s   peak %7d KB\n' "$label" "$secs" "$peak"
}

source_of() {  # name files folders
  echo "Making $2 files in $3 folder(s) ..."
  python3 "$here/make_scale_source.py" "$work/$1" "$2" "$3"
}

copy() {  # label source: a real run into a new Clean folder named after the label
  rm -rf "$work/Clean-$1"
  measure "$1" "$sortwell" copy "$work/$2" "$work/Clean-$1"
}

source_of flat10k 10000 1
copy flat10k flat10k
rm -rf "$work/Clean-flat10k" "$work/flat10k"
source_of flat100k 100000 1
copy flat100k flat100k
rm -rf "$work/Clean-flat100k" "$work/flat100k"
source_of folders100k 100000 1000
copy folders100k folders100k
rm -rf "$work/Clean-folders100k"
verified="cd '$work/folders100k' && find . -type f -print0 | xargs -0 sha256sum > '$work/sums' && cp -a '$work/folders100k' '$work/cp-copy' && sync && { [ -w /proc/sys/vm/drop_caches ] && echo 3 > /proc/sys/vm/drop_caches || true; } && cd '$work/cp-copy' && sha256sum --quiet -c '$work/sums'"
measure verified_copy bash -c "$verified"
rm -rf "$work/cp-copy" "$work/folders100k"

source_of small "$((million / 10))" "$((million / 200))"
rm -rf "$work/Dry-small"
measure dry_small "$sortwell" copy --dry-run "$work/small" "$work/Dry-small"
copy small small
rm -rf "$work/Dry-small" "$work/Clean-small" "$work/small"
source_of million "$million" "$((million / 20))"
rm -rf "$work/Dry-million"
measure dry_million "$sortwell" copy --dry-run "$work/million" "$work/Dry-million"
rm -rf "$work/Dry-million"
copy million million
rsync -a "$work/million/" "$work/rsync-copy/"
# Each re-run after an untimed one of its own: both start with their target as an unchanged
# re-run leaves it.
"$sortwell" copy "$work/million" "$work/Clean-million" > /dev/null 2>&1
rsync -a "$work/million/" "$work/rsync-copy/"
measure rerun "$sortwell" copy "$work/million" "$work/Clean-million"
measure rsync_again rsync -a "$work/million/" "$work/rsync-copy/"
echo "Sizes after the real run of $million files:"
du -sh "$work/Clean-million/Reports/sortwell_index.sqlite" \
  "$work/Clean-million/Reports/fingerprint_cache.sqlite" | sed 's/^/  /'
report=$(ls -d "$work/Clean-million/Reports/"*_copy | head -1)
du -sh "$report" | sed 's/^/  reports of one run: /'

python3 - "$work" "$million" <<'PY'
import sys
work, million = sys.argv[1], int(sys.argv[2])
def result(label):
    secs, peak = open(f"{work}/{label}.result").read().split()
    return float(secs), int(peak) / 1024
def per(label, files):
    return result(label)[0] / files * 1000
small = million // 10
flat10k, flat100k, folders100k = per("flat10k", 10000), per("flat100k", 100000), per("folders100k", 100000)
print(f"real run, 100,000 in one folder / 10,000 in one folder, per file:   {flat100k / flat10k:.2f} (goal <= 1.2; {flat100k:.3f} ms against {flat10k:.3f} ms)")
print(f"real run, 100,000 in one folder / in 1,000 folders, per file:       {flat100k / folders100k:.2f} (goal <= 1.2; {folders100k:.3f} ms)")
print(f"real run / hand-made verified copy, 100,000 files:                   {result('folders100k')[0] / result('verified_copy')[0]:.2f} (goal <= 1.3)")
dry, dry_small = per("dry_million", million), per("dry_small", small)
print(f"dry run, {million:,} / {small:,} files, per file:                {dry / dry_small:.2f} (goal <= 1.2); peak {result('dry_million')[1]:.1f} MB (goal <= 40)")
real, real_small = per("million", million), per("small", small)
print(f"real run, {million:,} / {small:,} files, per file:               {real / real_small:.2f} (goal <= 1.2); peak {result('million')[1]:.1f} MB (goal <= 60)")
print(f"unchanged re-run / rsync -a, {million:,} files:                     {result('rerun')[0] / result('rsync_again')[0]:.2f} (goal <= 1.5; {result('rerun')[0]:.1f} s against {result('rsync_again')[0]:.1f} s)")
print(f"{million:,} files: dry run {result('dry_million')[0] / 60:.1f} min, real run {result('million')[0] / 60:.1f} min, re-run {result('rerun')[0] / 60:.1f} min")
PY
