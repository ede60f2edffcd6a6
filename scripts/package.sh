#!/usr/bin/env bash
# Makes the package a user installs: installs what is missing, builds in Release (in
# build-release/, beside the everyday build) and packs it with CPack. The package's path is the
# last line printed.
# Usage: scripts/package.sh [build-dir]             sortwell_<version>_amd64.deb in build-dir
#        scripts/package.sh --pack BUILD-DIR FOLDER  packs a build made already, into FOLDER
#        scripts/package.sh --windows [build-dir]   sortwell-<version>-setup.exe (NSIS)
#        scripts/package.sh --portable [build-dir]  sortwell-<version>-portable.zip
#        scripts/package.sh --pack-windows BUILD-DIR FOLDER
#                                                   both, from a Windows build made already
# The Windows ones build with scripts/windows.sh, in Release and without the tests (in
# build-windows-release/ by default), and need no Windows: NSIS runs here.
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

# pack_windows BUILD-DIR FOLDER WHAT...: from a Windows build, the installer (setup) and the
# portable .zip (portable), into FOLDER. Both hold the same files: the program stripped of its
# debugging data, the read-me and the copyright with Windows' line ends, and the icon.
pack_windows() {
  local build what out files version
  build=$(cd "$1" && pwd)
  mkdir -p "$2"
  out=$(cd "$2" && pwd)
  shift 2
  what=("$@")
  [ -f "$build/app/cli/sortwell.exe" ] ||
    { echo "No Windows program in $build (scripts/windows.sh builds it)" >&2; exit 1; }
  version=$(sed -n 's/^!define VERSION "\(.*\)"$/\1/p' "$build/packaging/windows/version.nsh")
  files="$out/sortwell-$version"
  rm -rf "$files"
  mkdir -p "$files"
  x86_64-w64-mingw32-strip -o "$files/sortwell.exe" "$build/app/cli/sortwell.exe"
  cp "$root/packaging/windows/readme.txt" "$files/Read me.txt"
  sed 's/$/\r/' "$root/packaging/copyright" >"$files/Copyright.txt"
  # Every size Windows asks an icon for, drawn from the one SVG by librsvg (ImageMagick's own
  # SVG renderer fills the tile's gradient black).
  local sizes=()
  for size in 16 32 48 64 256; do
    rsvg-convert -w $size -h $size "$root/packaging/sortwell.svg" -o "$files/icon_$size.png"
    sizes+=("$files/icon_$size.png")
  done
  convert "${sizes[@]}" "$files/sortwell.ico"
  rm "${sizes[@]}"
  for one in "${what[@]}"; do
    case $one in
      setup)
        rm -f "$out/sortwell-$version-setup.exe"
        makensis -V2 -DBUILD="$build" -DFILES="$files" -DOUT="$out/sortwell-$version-setup.exe" \
          "$root/packaging/windows/sortwell.nsi" >"$out/makensis.log" 2>&1 ||
          { cat "$out/makensis.log" >&2; exit 1; }
        rm "$out/makensis.log"
        ls "$out/sortwell-$version-setup.exe"
        ;;
      portable)
        # Unpacked, it is a folder named like the program and its version.
        rm -f "$out/sortwell-$version-portable.zip"
        (cd "$out" && cmake -E tar cf "sortwell-$version-portable.zip" --format=zip \
          "sortwell-$version")
        ls "$out/sortwell-$version-portable.zip"
        ;;
    esac
  done
  rm -rf "$files"
}

# What packing for Windows needs beyond the Windows build: NSIS, and librsvg and ImageMagick for
# the icon.
packing_tools() {
  local missing=()
  for p in nsis librsvg2-bin imagemagick; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

case "${1:-}" in
  --windows | --portable)
    build=${2:-$root/build-windows-release}
    packing_tools
    "$root/scripts/windows.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DSORTWELL_TESTS=OFF
    pack_windows "$build" "$build" "$([ "$1" = --windows ] && echo setup || echo portable)"
    exit 0
    ;;
  --pack-windows)
    packing_tools
    pack_windows "${2:?usage: scripts/package.sh --pack-windows BUILD-DIR FOLDER}" \
      "${3:?usage: scripts/package.sh --pack-windows BUILD-DIR FOLDER}" setup portable
    exit 0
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
