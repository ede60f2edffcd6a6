#!/usr/bin/env bash
# A real copy run reading a Takeout export's archives in place, against what a user does without
# it: every part unpacked into one folder (`unzip`, `tar xzf`), then a real copy run of that
# folder. Both sides start with the page cache dropped and end with a verified Clean folder; the
# time of the second includes its unpacking. Each format runs ROUNDS rounds, the two sides taking
# turns to go first; the ratio is the median of the rounds' ratios. Peak memory is the program's.
# The export is made by bench/make_takeout.sh (three parts of about MB megabytes in all, a fifth
# of the files duplicates, one photo's JSON in another part). After the rounds, the two sides'
# Clean folders are checked to hold the same files by SHA-256.
# The page cache is dropped through /proc/sys/vm/drop_caches, so this runs as root.
# Usage: bench/takeout_run_bench.sh [build-dir] [MB] [rounds]   (defaults: build 2048 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
megabytes=${2:-2048}
rounds=${3:-3}
sortwell=$build/app/cli/sortwell
[ -x "$sortwell" ] || { echo "not built: $sortwell" >&2; exit 1; }
for tool in unzip tar sha256sum; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
work=$(mktemp -d /tmp/sortwell-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

echo "Making a Takeout export of about $megabytes MB in $work/export ..."
"$root/bench/make_takeout.sh" "$work/export" "$megabytes" > /dev/null
mkdir -p "$work/zip" "$work/tgz"
mv "$work"/export/takeout-*.zip "$work/zip/"
mv "$work"/export/takeout-*.tgz "$work/tgz/"
du -sh "$work/zip" "$work/tgz" | sed 's/^/Parts: /'

# The user's way, as one command: every part into one folder, then the run over that folder.
cat > "$work/unpack_then_run.sh" <<EOF
set -euo pipefail
format=\$1
mkdir -p "$work/unpacked"
for part in "$work/\$format"/takeout-*; do
  case \$format in
    zip) unzip -q -o "\$part" -d "$work/unpacked" ;;
    tgz) tar xzf "\$part" -C "$work/unpacked" ;;
  esac
done
"$sortwell" copy "$work/unpacked" "$work/CleanUnpacked"
EOF

for format in zip tgz; do
  in_place() {
    rm -rf "$work/CleanInPlace"
    drop_caches
    measure "in_place_$format" "$sortwell" copy "$work/$format" "$work/CleanInPlace"
  }
  unpacked() {
    rm -rf "$work/unpacked" "$work/CleanUnpacked"
    drop_caches
    measure "unpacked_$format" bash "$work/unpack_then_run.sh" "$format"
  }
  for round in $(seq "$rounds"); do
    echo "Round $round ($format)"
    both "$round" in_place unpacked
  done
  # The same files kept either way.
  for side in InPlace Unpacked; do
    (cd "$work/Clean$side" && find . -path ./Reports -prune -o -type f -print0 |
      xargs -0 sha256sum | cut -d' ' -f1 | sort) > "$work/$side.sums"
  done
  if ! cmp -s "$work/InPlace.sums" "$work/Unpacked.sums"; then
    echo "the two sides kept different files ($format):" >&2
    diff "$work/InPlace.sums" "$work/Unpacked.sums" | head -5 >&2
    exit 1
  fi
  echo "  both kept the same $(wc -l < "$work/InPlace.sums") files"
  grep -h -E "^(Archives|Entries)" "$work/CleanInPlace/Reports"/*/summary.txt 2>/dev/null |
    sed 's/^/  /' || true
done

python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
def values(label, kind):
    return [float(x) for x in open(f"{work}/{label}.{kind}")]
print("Medians of the per-round ratios (goal: at most 0.7; peak memory under 100 MB):")
for fmt in ("zip", "tgz"):
    a, b = values(f"in_place_{fmt}", "times"), values(f"unpacked_{fmt}", "times")
    ratio = statistics.median(x / y for x, y in zip(a, b))
    peak = max(values(f"in_place_{fmt}", "peaks")) / 1024
    print(f"{fmt}: in place / unpacked then run  {ratio:.3f}  ({statistics.median(a):.1f} s "
          f"against {statistics.median(b):.1f} s; peak {peak:.1f} MB)")
PY
