#!/usr/bin/env bash
# Makes the package a user installs: installs what is missing, builds in Release (in
# build-release/, beside the everyday build) and packs it with CPack. The package's path is the
# last line printed.
# Usage: scripts/package.sh [build-dir]             sortwell_<version>_amd64.deb in build-dir
#        scripts/package.sh --pack BUILD-DIR FOLDER  packs a build made already, into FOLDER
#        scripts/package.sh --windows               the Windows installer (not available yet)
#        scripts/package.sh --portable              the Windows .zip (not available yet)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# pack BUILD-DIR FOLDER: the .deb of what BUILD-DIR holds (CPack does not build first).
pack() {
  mkdir -p "$2"
  local out
  out=$(cd "$2" && pwd)
  rm -f "$out"/sortwell_*.deb
  (cd "$1" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
  ls "$out"/sortwell_*.deb
}

case "${1:-}" in
  --windows | --portable)
    echo "Cannot make the Windows $([ "$1" = --windows ] && echo installer || echo .zip):" \
      "the Windows build is not available yet." >&2
    exit 2
    ;;
  --pack)
    pack "${2:?usage: scripts/package.sh --pack BUILD-DIR FOLDER}" \
      "${3:?usage: scripts/package.sh --pack BUILD-DIR FOLDER}"
    exit 0
    ;;
  -*)
    echo "Unknown option $1 (see the usage at the top of scripts/package.sh)" >&2
    exit 2
    ;;
esac
build=${1:-$root/build-release}

"$root/scripts/setup.sh" --no-build
launchers=()
if command -v ccache >/dev/null; then
  launchers=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORTWELL_TESTS=OFF \
  -DSORTWELL_BENCH=OFF "${launchers[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
pack "$build" "$build"
