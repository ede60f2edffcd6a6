#!/usr/bin/env bash
# `sortwell health` against `sha256sum -c` over the same Clean folder, side by side, each with the
# page cache dropped first (as root), medians of ROUNDS runs. The Clean folder (about MEGABYTES
# MB of photos and videos) is made by a real copy run.
# Usage: bench/health_bench.sh [build-dir] [megabytes] [rounds]   (defaults: build, 2048, 3)
# Goal: health / sha256sum -c <= 1.1; peak memory flat (it does not grow with the rows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
megabytes=${2:-2048}
rounds=${3:-3}
sortwell=$build/app/cli/sortwell
work=$(mktemp -d /tmp/sortwell-health-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/clean_folder.sh"

make_clean_folder "$sortwell" "$work" "$megabytes"
tool_times=() health_times=() peaks=()
for round in $(seq "$rounds"); do
  drop_caches
  t=$(cd "$work/Clean" && seconds "$work/sha256sum.log" sha256sum --quiet -c "$work/sha256.txt")
  tool_times+=("$t")
  drop_caches
  health_times+=("$(seconds "$work/health.log" /usr/bin/time -f "%M" -o "$work/peak.txt" \
    "$sortwell" health "$work/Clean")")
  peaks+=("$(cat "$work/peak.txt")")
  printf 'round %d: sha256sum -c %6.2f s   sortwell health %6.2f s   peak %d KB\n' \
    "$round" "$t" "${health_times[-1]}" "${peaks[-1]}"
done
grep -h "^OK (identical" "$work/health.log"
tools=$(median "${tool_times[@]}")
health=$(median "${health_times[@]}")
printf 'median: sha256sum -c %.2f s, sortwell health %.2f s\n' "$tools" "$health"
echo "health / sha256sum -c: $(ratio "$health" "$tools")  (goal <= 1.10)"
