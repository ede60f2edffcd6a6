# Shared by the Clean-folder tool benchmarks (sourced, not run): a Clean folder of about SIZE MB
# made by a real copy run, the page cache dropped, and medians.
#   make_clean_folder SORTWELL WORK MEGABYTES   makes WORK/source and WORK/Clean, and
#                                               WORK/sha256.txt for `sha256sum -c` in WORK/Clean
#   drop_caches                                 sync, then drop the page cache (root only); stops
#                                               the benchmark when it cannot
#   median A B C                                the middle value
#   seconds LOG COMMAND...                      the seconds COMMAND takes, its output in LOG
#   ratio A B                                   A / B

make_clean_folder() {
  local sortwell=$1 work=$2 megabytes=$3
  echo "Making about $megabytes MB of photos and videos in $work/source ..."
  python3 - "$work/source" "$megabytes" <<'PY'
import os, random, sys
root, budget = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
random.seed(11)
made, i = 0, 0
while made < budget:
    # Photos of 1 to 8 MB, and now and then a video of 20 to 120 MB.
    if i % 25 == 24:
        size, name = random.randint(20, 120) * 1024 * 1024, f"VID_{i:05d}.MP4"
    else:
        size, name = random.randint(1024, 8192) * 1024, f"IMG_{i:05d}.JPG"
    size = min(size, budget - made) or 1
    folder = os.path.join(root, f"DCIM/{100 + i // 100}CANON")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        left = size
        while left:
            n = min(left, 8 * 1024 * 1024)
            out.write(os.urandom(n))
            left -= n
    made += size
    i += 1
print(f"{i} files")
PY
  "$sortwell" copy "$work/source" "$work/Clean" > "$work/copy.log" 2>&1
  tail -1 "$work/copy.log" | sed 's/^/Copy run: /'
  sqlite3 "$work/Clean/Reports/sortwell_index.sqlite" \
    "SELECT sha256 || '  ' || destination FROM kept" > "$work/sha256.txt"
  du -sh "$work/Clean" | sed 's/^/Clean folder: /'
}

drop_caches() {
  sync
  if ! echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
    echo "cannot drop the page cache (run as root): stopping rather than timing a warm run" >&2
    exit 1
  fi
}

median() {
  printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"
}

# Seconds of one command, its output kept in a log.
seconds() {
  local log=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" > "$log" 2>&1
  end=$(date +%s.%N)
  awk -v a="$end" -v b="$start" 'BEGIN { print a - b }'
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
