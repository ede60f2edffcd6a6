#!/usr/bin/env bash
# Builds for 64-bit Windows, cross-built here with mingw-w64, and makes the Wine prefix that
# ctest runs the tests in. Every room but the window is built, with its tests and the command
# line. Installs the Debian packages it needs, then
# builds the libraries the program links from Debian's own source packages (apt-get source,
# with a deb-src entry added when the machine has none) and keeps them in the build folder, so
# later runs rebuild only our own code. The window needs Qt for Windows, which Debian does not
# ship: only the command line is built.
# Safe to run again. Usage: scripts/windows.sh [build-dir [cmake option...]]
#   (default: build-windows; the options are added to the program's configuration, as
#   scripts/package.sh does for a Release build without tests)
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  g++-mingw-w64-x86-64-posix
  wine wine64
  dpkg-dev tcl
  googletest nlohmann-json3-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
[ $# -gt 0 ] && shift
mkdir -p "$build"
build=$(cd "$build" && pwd)
third=$build/third_party
prefix=$third/prefix
mkdir -p "$third/src" "$prefix/include" "$prefix/lib"

host=x86_64-w64-mingw32
cc="$host-gcc-posix"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache
                                          -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
jobs=${SORTWELL_JOBS:-2}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# The source of Debian package $1, unpacked once under third_party/src; prints its folder.
debian_source() {
  local package=$1 found
  found=$(find "$third/src" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
  if [ -z "$found" ]; then
    (cd "$third/src" && apt-get source -qq "$package" >/dev/null 2>&1) ||
      { add_deb_src && (cd "$third/src" && apt-get source -qq "$package" >/dev/null); }
    found=$(find "$third/src" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
  fi
  [ -n "$found" ] || { echo "No source for $package" >&2; exit 1; }
  echo "$found"
}

# Debian's own archive as a source of source packages, beside its binary entries.
add_deb_src() {
  local list=/etc/apt/sources.list.d/sortwell-deb-src.sources
  [ -e "$list" ] && return
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    # The first entry is the main archive; the security archive keeps no older sources.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types: deb$/Types: deb-src/' >"$list"
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/sortwell-deb-src.list
    touch "$list"
  fi
  apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# A CMake project of a source package, built static and installed into the prefix.
cmake_library() {
  local source=$1
  shift
  cmake -S "$source" -B "$source/build-windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSORTWELL_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "${launcher[@]}" "$@" >/dev/null
  cmake --build "$source/build-windows" -j"$jobs" >/dev/null
  cmake --install "$source/build-windows" >/dev/null
}

if [ ! -e "$prefix/lib/libsqlite3.a" ]; then
  echo "Building SQLite for Windows"
  src=$(debian_source sqlite3)
  # The one-file form is made by SQLite's own tools on this machine, then compiled for Windows
  # with the options Debian builds it with.
  mkdir -p "$src/amalgamation"
  (cd "$src/amalgamation" && [ -e sqlite3.c ] || { ../configure >/dev/null && make -j"$jobs" sqlite3.c >/dev/null; })
  flags=$(sed -n '/^export CFLAGS += /,/^$/p' "$src/debian/rules" | grep -o -- '-DSQLITE[A-Z0-9_]*\(=[0-9]*\)\?')
  # shellcheck disable=SC2086
  ${launcher:+ccache} "$cc" -O2 -fno-strict-aliasing $flags -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$src/amalgamation/sqlite3.c" -o "$src/amalgamation/sqlite3.o"
  "$host-ar" rcs "$prefix/lib/libsqlite3.a" "$src/amalgamation/sqlite3.o"
  cp "$src/amalgamation/sqlite3.h" "$src/amalgamation/sqlite3ext.h" "$prefix/include/"
fi

if [ ! -e "$prefix/lib/libpcre2-8.a" ]; then
  echo "Building PCRE2 for Windows"
  cmake_library "$(debian_source pcre2)" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF
fi

if [ ! -e "$prefix/lib/libutf8proc.a" ]; then
  echo "Building utf8proc for Windows"
  cmake_library "$(debian_source utf8proc)"
fi

if [ ! -e "$prefix/lib/libz.a" ]; then
  echo "Building zlib for Windows"
  src=$(debian_source zlib)
  # Debian's source leaves out zlib's Windows makefiles; the library is its C files.
  mkdir -p "$src/build-windows"
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
              inflate inftrees trees uncompr zutil; do
    ${launcher:+ccache} "$cc" -O2 -c "$src/$file.c" -o "$src/build-windows/$file.o"
  done
  "$host-ar" rcs "$prefix/lib/libz.a" "$src"/build-windows/*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
fi

if [ ! -e "$prefix/lib/libarchive.a" ]; then
  echo "Building libarchive for Windows"
  src=$(debian_source libarchive)
  # Only the library, reading zip and tar with gzip through the zlib above: no other compressors,
  # no crypto (encrypted entries are refused, not read), no tools. The static target is the one
  # used; its headers declare nothing for import once LIBARCHIVE_STATIC is defined.
  cmake -S "$src" -B "$src/build-windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSORTWELL_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_ROOT="$prefix" "${launcher[@]}" \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_BZip2=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
    -DENABLE_XATTR=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF \
    -DENABLE_PCREPOSIX=OFF -DENABLE_WERROR=OFF -Wno-dev >/dev/null
  cmake --build "$src/build-windows" --target archive_static -j"$jobs" >/dev/null
  cp "$src/build-windows/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include/"
fi

if [ ! -e "$prefix/lib/libgtest.a" ]; then
  echo "Building GoogleTest for Windows"
  rm -rf "$third/src/googletest"
  cp -r /usr/src/googletest "$third/src/googletest"
  cmake_library "$third/src/googletest" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
fi

if [ ! -e "$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  # Header-only: Debian's headers and CMake files serve every target system.
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
fi

if [ ! -e "$build/wine/system.reg" ]; then
  echo "Making the Wine prefix"
  WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wineboot --init >/dev/null 2>&1
  WINEPREFIX="$build/wine" wineserver --wait
fi

PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSORTWELL_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORTWELL_WINDOW=OFF -DSORTWELL_WITH_VIPS=OFF \
  -DSORTWELL_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$jobs"
