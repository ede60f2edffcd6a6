#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer in build-fuzz, then either replays known inputs or fuzzes.
#
#   scripts/fuzz.sh replay                 run every target once over fuzz/seeds/<target>/,
#                                          fuzz/crashes/<target>/ and every corpus file; exits
#                                          non-zero on any crash, hang or sanitizer report
#   scripts/fuzz.sh run SECONDS [TARGET[:MODE]...]
#                                          fuzz each target (each of its modes) for SECONDS,
#                                          one process at a time; new inputs go to
#                                          fuzz/corpus-work/, crashes to fuzz/artifacts/
#
# A target is fuzz/<target>.cpp with a line sortwell_fuzz(<target> ...) in fuzz/CMakeLists.txt.
# MODES below lists, per target, the values of its <TARGET>_READER environment variable that
# `run` goes through one after another (a target without modes runs once).
# SORTWELL_CORPUS overrides the corpus folder (default: ../shared/corpus beside the repository).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
corpus=${SORTWELL_CORPUS:-$root/../shared/corpus}

declare -A MODES=(
  [media_fuzz]="sniff dates xmp tiff jpeg png webp heif avis cr3 jxl raf mrw x3f crw sidecar"
  [video_fuzz]="mp4 avi asf mkv dv mts editing png damage names"
)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets() {
  sed -n 's/^sortwell_fuzz(\([A-Za-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt"
}

build_targets() {
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORTWELL_FUZZ=ON -DSORTWELL_TESTS=OFF -DSORTWELL_BENCH=OFF >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$build" -j1 --target $(targets)
}

# The environment variable that picks a mode: media_fuzz -> MEDIA_FUZZ_READER.
mode_variable() { echo "$(echo "$1" | tr '[:lower:]' '[:upper:]')_READER"; }

replay() {
  local failed=0 target log
  mkdir -p "$root/fuzz/artifacts"
  for target in $(targets); do
    log=$root/fuzz/artifacts/$target-replay.log
    local inputs=()
    for dir in "$root/fuzz/seeds/$target" "$root/fuzz/crashes/$target" "$corpus/files"; do
      [ -d "$dir" ] && inputs+=("$dir")
    done
    local count
    count=$(find "${inputs[@]}" -type f | wc -l)
    echo "$target: replaying $count inputs"
    # Each file is run whole (files named on the command line are not cut to -max_len).
    if ! find "${inputs[@]}" -type f -print0 |
      xargs -0 -n 200 "$build/fuzz/$target" -timeout=25 -rss_limit_mb=2048 >"$log" 2>&1; then
      failed=1
    fi
    if grep -aqE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY:' "$log"; then
      failed=1
    fi
    if [ "$failed" -ne 0 ]; then
      grep -aE -B2 -A30 'ERROR:|runtime error:' "$log" | head -80 || tail -40 "$log"
      echo "$target: FAILED (log: $log)"
      return 1
    fi
    echo "$target: $(grep -ac '^Executed ' "$log") inputs, no report"
  done
}

fuzz_one() {
  local seconds=$1 target=$2 mode=$3 name work
  name=$target${mode:+-$mode}
  work=$root/fuzz/corpus-work/$name
  mkdir -p "$work" "$root/fuzz/artifacts"
  local dirs=("$work")
  for dir in "$root/fuzz/seeds/$target" "$root/fuzz/crashes/$target" "$corpus/files"; do
    [ -d "$dir" ] && dirs+=("$dir")
  done
  echo "== $name for $seconds s"
  local status=0
  env ${mode:+$(mode_variable "$target")=$mode} "$build/fuzz/$target" "${dirs[@]}" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$root/fuzz/artifacts/$name-" \
    >"$root/fuzz/artifacts/$name.log" 2>&1 || status=$?
  grep -aE '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' \
    "$root/fuzz/artifacts/$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$root/fuzz/artifacts/$name.log"
    echo "$name: FAILED (status $status, log fuzz/artifacts/$name.log)"
  fi
  return "$status"
}

run() {
  local seconds=${1:?usage: scripts/fuzz.sh run SECONDS [TARGET[:MODE]...]}
  shift
  local picks=("$@") failed=0 target mode
  if [ ${#picks[@]} -eq 0 ]; then
    for target in $(targets); do
      if [ -n "${MODES[$target]:-}" ]; then
        for mode in ${MODES[$target]}; do picks+=("$target:$mode"); done
      else
        picks+=("$target")
      fi
    done
  fi
  for pick in "${picks[@]}"; do
    target=${pick%%:*}
    mode=""
    [[ $pick == *:* ]] && mode=${pick#*:}
    fuzz_one "$seconds" "$target" "$mode" || failed=1
  done
  return "$failed"
}

case "${1:-}" in
  replay) build_targets && replay ;;
  run) shift && build_targets && run "$@" ;;
  *)
    echo "usage: scripts/fuzz.sh replay | scripts/fuzz.sh run SECONDS [TARGET[:MODE]...]" >&2
    exit 2
    ;;
esac
