#!/usr/bin/env bash
# Fails when a file includes a header of a room above its own. The rooms, lowest first, and what
# each may include (besides itself); this table and the target_link_libraries lines agree.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A MAY_USE=(
  [base]=""
  [platform]="base"
  [store]="base platform"
  [media]="base platform"
  [source]="base platform store media"
  [job]="base platform"
  [run]="base platform store media source job"
  [tools]="base platform store media source job"
  [window]="base platform store media source job run tools"
  [cli]="base platform store media source job run tools"
  [gui]="base platform store media source job run tools window"
)

bad=0
while IFS= read -r file; do
  case "$file" in
    src/*) room=$(echo "$file" | cut -d/ -f2) ;;
    app/*) room=$(echo "$file" | cut -d/ -f2) ;;
  esac
  [ -n "${MAY_USE[$room]+set}" ] || { echo "$file: room '$room' is not in the table"; bad=1; continue; }
  while IFS= read -r used; do
    [ "$used" = "$room" ] && continue
    case " ${MAY_USE[$room]} " in
      *" $used "*) ;;
      *) echo "$file: includes a header of '$used', which '$room' may not use"; bad=1 ;;
    esac
  done < <(sed -n 's|^#include "\([a-z_]*\)/.*"|\1|p' "$file" | sort -u)
done < <(find src app -name '*.h' -o -name '*.cpp' | sort)
[ "$bad" = 0 ] && echo "Every include points down."
exit "$bad"
