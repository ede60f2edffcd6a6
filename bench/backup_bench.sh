#!/usr/bin/env bash
# `sortwell backup` against the hand-made verified backup of the same Clean folder, side by side:
# `cp -a`, `sync`, the page cache dropped, `sha256sum -c` of the copies. Each run starts with an
# empty backup folder and the page cache dropped (as root); medians of ROUNDS runs. Then a second
# backup with nothing changed, against the first. The Clean folder (about MEGABYTES MB of photos
# and videos) is made by a real copy run.
# Usage: bench/backup_bench.sh [build-dir] [megabytes] [rounds]   (defaults: build, 2048, 3)
# Goals: first backup / hand-made <= 1.3; second backup / first <= 0.05, and it reads no kept file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
megabytes=${2:-2048}
rounds=${3:-3}
sortwell=$build/app/cli/sortwell
work=$(mktemp -d /tmp/sortwell-backup-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/clean_folder.sh"

make_clean_folder "$sortwell" "$work" "$megabytes"
hand_made() {
  cp -a "$work/Clean" "$work/hand/Clean" && sync && drop_caches &&
    (cd "$work/hand/Clean" && sha256sum --quiet -c "$work/sha256.txt")
}
hand_times=() first_times=() second_times=()
for round in $(seq "$rounds"); do
  rm -rf "$work/hand" "$work/Backup" && mkdir -p "$work/hand" "$work/Backup"
  drop_caches
  hand_times+=("$(seconds "$work/hand.log" hand_made)")
  rm -rf "$work/hand"
  drop_caches
  first_times+=("$(seconds "$work/first.log" "$sortwell" backup "$work/Clean" "$work/Backup")")
  drop_caches
  second_times+=("$(seconds "$work/second.log" "$sortwell" backup "$work/Clean" "$work/Backup")")
  printf 'round %d: cp -a + sync + sha256sum -c %6.2f s   first backup %6.2f s   second %6.2f s\n' \
    "$round" "${hand_times[-1]}" "${first_times[-1]}" "${second_times[-1]}"
done
grep -h "^Copied and checked this time\|^Problems" "$work/first.log" | sed 's/^/first: /'
grep -h "^Copied and checked this time\|^Already in the backup" "$work/second.log" | sed 's/^/second: /'
hand=$(median "${hand_times[@]}")
first=$(median "${first_times[@]}")
second=$(median "${second_times[@]}")
printf 'median: hand-made %.2f s, first backup %.2f s, second backup %.2f s\n' "$hand" "$first" "$second"
echo "first backup / (cp -a + sync + sha256sum -c): $(ratio "$first" "$hand")  (goal <= 1.30)"
echo "second backup / first backup:                 $(ratio "$second" "$first")  (goal <= 0.05)"
