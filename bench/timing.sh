# Shared by the benchmark scripts (sourced): dropping the page cache and timing one command.
# `work` must name the benchmark's scratch folder before these are called.

drop_caches() {
  sync
  if ! echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
    echo "cannot drop the page cache (run as root): stopping rather than timing a warm run" >&2
    exit 1
  fi
}

# measure LABEL COMMAND...: runs it, appends its seconds to $work/LABEL.times and its peak memory
# (KB) to $work/LABEL.peaks, and fails the benchmark when the command fails. Seconds from the
# nanosecond clock: time(1) gives hundredths only, too coarse for a re-run.
measure() {
  local label=$1; shift
  local start end secs peak
  start=$(date +%s%N)
  if ! /usr/bin/time -f "%M" -o "$work/time.txt" "$@" > "$work/$label.log" 2>&1; then
    echo "$label failed:" >&2
    tail -5 "$work/$label.log" >&2
    exit 1
  fi
  end=$(date +%s%N)
  peak=$(tail -1 "$work/time.txt")
  secs=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
  echo "$secs" >> "$work/$label.times"
  echo "$peak" >> "$work/$label.peaks"
  printf '  %-16s %8.3f s   peak %7d KB\n' "$label" "$secs" "$peak"
}

# The two sides of a comparison in this round's order: the first goes first in odd rounds.
both() {  # round first-function second-function
  if [ $(($1 % 2)) -eq 1 ]; then "$2"; "$3"; else "$3"; "$2"; fi
}
